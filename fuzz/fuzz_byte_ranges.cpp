// Every parsed range lies inside the content and is not empty.
#include <cstdlib>
#include <string>

#include "intro/content_serving.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string header(reinterpret_cast<const char*>(data), size);
  for (unsigned long long length : {0ull, 1ull, 1000ull}) {
    const auto ranges = kestrimora::parseByteRanges(header, length);
    if (!ranges) continue;
    for (const auto& range : *ranges)
      if (range.length == 0 || range.start >= length || range.start + range.length > length) std::abort();
  }
  return 0;
}
