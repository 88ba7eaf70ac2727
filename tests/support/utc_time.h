#pragma once
// Times as signed manifests and list records state them.
#include <cstdint>
#include <ctime>
#include <string>

#include "base/clock.h"

namespace kestrimora::testing {

inline constexpr int64_t kDay = 24 * 3600;

// `seconds` since the Unix epoch in RFC 3339, UTC.
inline std::string rfc3339Utc(int64_t seconds) {
  const std::time_t time = seconds;
  std::tm utc{};
  gmtime_r(&time, &utc);
  return rfc3339(utc, 0);
}

}  // namespace kestrimora::testing
