#pragma once
// The proxy that the environment names for the gateway's requests, read the
// same way by both HTTPS clients.
#include <string>
#include <string_view>

namespace kestrimora {

// The proxy for an https address from HTTPS_PROXY/https_proxy, unless
// NO_PROXY/no_proxy exempts the host; empty for a direct connection.
std::string environmentProxyFor(const std::string& url);

// A proxy value as the environment names it ("http://user:pass@host:port/"):
// host and port alone, and the percent-decoded credentials (empty when none).
struct ProxyAddress {
  std::string hostAndPort;
  std::string user;
  std::string password;
};
ProxyAddress splitProxyAddress(std::string_view proxy);

}  // namespace kestrimora
