/*
 * Both lookups walk a linked list the system allocates, keep the entries hostAddressOf can
 * convert, and free the list before returning.
 */
#include <ifaddrs.h>
#include <netdb.h>

#include "site/socket_address.h"

namespace kestrimora {

std::optional<std::vector<HostAddress>> resolveHostAddresses(const std::string& host) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  // Naming one socket type keeps getaddrinfo from repeating each address per type.
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  if (getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  std::vector<HostAddress> addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next)
    if (const auto address = hostAddressOf(entry->ai_addr)) addresses.push_back(*address);
  freeaddrinfo(found);
  // Can be empty, unlike nullopt, when no entry converted.
  return addresses;
}

std::vector<HostAddress> interfaceAddresses() {
  std::vector<HostAddress> addresses;
  ifaddrs* interfaces = nullptr;
  // Failure looks the same as having no addresses.
  if (getifaddrs(&interfaces) != 0) return addresses;
  for (const ifaddrs* entry = interfaces; entry; entry = entry->ifa_next)
    if (const auto address = hostAddressOf(entry->ifa_addr)) addresses.push_back(*address);
  freeifaddrs(interfaces);
  return addresses;
}

}  // namespace kestrimora
