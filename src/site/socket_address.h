#pragma once
// A system socket address read as a HostAddress, for the lookups of both
// platforms.
#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
#else
#include <netinet/in.h>
#include <sys/socket.h>
#endif

#include <cstring>
#include <optional>

#include "site/host_lookup.h"

namespace kestrimora {

inline std::optional<HostAddress> hostAddressOf(const sockaddr* address) {
  HostAddress out{};
  if (!address) return std::nullopt;
  if (address->sa_family == AF_INET6) {
    std::memcpy(out.data(), &reinterpret_cast<const sockaddr_in6*>(address)->sin6_addr, 16);
    return out;
  }
  if (address->sa_family != AF_INET) return std::nullopt;
  out[10] = out[11] = 0xFF;
  std::memcpy(out.data() + 12, &reinterpret_cast<const sockaddr_in*>(address)->sin_addr, 4);
  return out;
}

}  // namespace kestrimora
