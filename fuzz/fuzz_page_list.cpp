// The page-list decoder takes any reply without harm.
#include <string>

#include "site/page_watcher.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  kestrimora::decodePageList(body);
  kestrimora::devToolsPort(body);
  return 0;
}
