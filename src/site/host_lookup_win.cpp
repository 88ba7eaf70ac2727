#include <winsock2.h>
#include <ws2tcpip.h>
// After the socket headers, which it needs.
#include <iphlpapi.h>

#include "base/wide.h"
#include "base/win32_procs.h"
#include "site/socket_address.h"

namespace kestrimora {
namespace {

// Winsock is started once for the process and left running: other parts of the
// program start it for themselves as well.
bool winsockStarted() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// Asked only when a name resolved: a start that never judges one never loads it.
constinit win32::DynamicProc<decltype(&::GetAdaptersAddresses)> getAdaptersAddresses{L"iphlpapi.dll",
                                                                                     "GetAdaptersAddresses"};

}  // namespace

std::optional<std::vector<HostAddress>> resolveHostAddresses(const std::string& host) {
  if (!winsockStarted()) return std::nullopt;
  ADDRINFOW hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  ADDRINFOW* found = nullptr;
  if (GetAddrInfoW(wide(host).c_str(), nullptr, &hints, &found) != 0) return std::nullopt;
  std::vector<HostAddress> addresses;
  for (const ADDRINFOW* entry = found; entry; entry = entry->ai_next)
    if (const auto address = hostAddressOf(entry->ai_addr)) addresses.push_back(*address);
  FreeAddrInfoW(found);
  return addresses;
}

std::vector<HostAddress> interfaceAddresses() {
  std::vector<HostAddress> addresses;
  ULONG size = 16 * 1024;
  std::vector<unsigned char> buffer;
  ULONG status = ERROR_BUFFER_OVERFLOW;
  for (int tries = 0; tries < 3 && status == ERROR_BUFFER_OVERFLOW; ++tries) {
    buffer.resize(size);
    status = getAdaptersAddresses(AF_UNSPEC, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER,
                                  nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
  }
  if (status != NO_ERROR) return addresses;
  for (auto* adapter = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()); adapter; adapter = adapter->Next)
    for (auto* unicast = adapter->FirstUnicastAddress; unicast; unicast = unicast->Next)
      if (const auto address = hostAddressOf(unicast->Address.lpSockaddr)) addresses.push_back(*address);
  return addresses;
}

}  // namespace kestrimora
