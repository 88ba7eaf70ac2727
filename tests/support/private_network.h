#pragma once
// A network of the test's own: this process moves into a network namespace
// where only loopback exists, and a mount namespace where /etc/hosts names the
// loopback addresses that stand for the test's hosts. Root only; nothing of it
// reaches the machine's own network or its /etc/hosts.
#include <string>

namespace kestrimora::testing {

// `hosts` is the private /etc/hosts ("127.0.0.5 gateway.kestrimora.test\n...");
// `scratch` a folder where its file is kept. False, with errno set, when a
// step failed.
bool enterPrivateNetwork(const std::string& hosts, const std::string& scratch);

}  // namespace kestrimora::testing
