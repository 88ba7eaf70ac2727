// A resolver's answer: whatever its bytes, reading it ends, stays inside them,
// and gives records only for a message that answers the query.
#include <cstdlib>
#include <string>

#include "site/dns_message.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static const std::string query = kestrimora::txtQuery("_list.kestrimora.test").value();
  const std::string_view message(reinterpret_cast<const char*>(data), size);
  const auto records = kestrimora::txtRecordsIn(message, query);
  if (!records) return 0;
  size_t total = 0;
  for (const std::string& record : records.value()) total += record.size();
  if (size < query.size() || total > size || message.substr(0, 2) != query.substr(0, 2)) std::abort();
  return 0;
}
