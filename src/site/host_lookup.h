#pragma once
// The system's view of names and of this machine's own addresses, as the
// browser would meet them.
#include <array>
#include <optional>
#include <string>
#include <vector>

namespace kestrimora {

// An address in its IPv6 form; an IPv4 one is held IPv4-mapped (::ffff:a.b.c.d).
using HostAddress = std::array<unsigned char, 16>;

// The addresses `host` (a name or a literal) resolves to through the system's
// resolver; nothing when it does not resolve. May block as long as the
// resolver takes.
std::optional<std::vector<HostAddress>> resolveHostAddresses(const std::string& host);

// The addresses of this machine's own network interfaces.
std::vector<HostAddress> interfaceAddresses();

}  // namespace kestrimora
