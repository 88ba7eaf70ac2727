// The update record: whatever the file holds reads as a record (or none) that
// writes back to a text reading as the same record.
#include <cstdlib>
#include <string>

#include "update/update_record.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto record = kestrimora::decodeUpdateRecord(std::string_view(reinterpret_cast<const char*>(data), size));
  if (kestrimora::decodeUpdateRecord(kestrimora::encodeUpdateRecord(record)) != record) std::abort();
  return 0;
}
