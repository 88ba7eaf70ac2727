// The gateway list a manifest carries: whatever the bytes, a list read from
// them holds only addresses of its rules, never more than its limit.
#include <cstdlib>
#include <string>

#include "site/site_url.h"
#include "update/gateway_list.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto list = kestrimora::readGatewayList(std::string_view(reinterpret_cast<const char*>(data), size), 1);
  if (!list || !list.value()) return 0;
  const kestrimora::GatewayList& read = *list.value();
  if (read.feeds.size() > kestrimora::kGatewayListLimit) std::abort();
  if (read.gateways) {
    if (read.gateways->size() > kestrimora::kGatewayListLimit) std::abort();
    for (const std::string& mirror : *read.gateways)
      if (!kestrimora::validGatewayAddress(mirror)) std::abort();
  }
  return 0;
}
