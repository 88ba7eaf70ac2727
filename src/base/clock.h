#pragma once
// Local time stamps in the RFC 3339 form with whole seconds.
#include <ctime>
#include <string>

namespace kestrimora {

// Formats a local broken-down time with its offset from UTC in seconds:
// "2026-12-15T21:53:07+03:30", or "...Z" when the offset is zero.
std::string rfc3339(const std::tm& local, long offsetSeconds);

// The current local time, formatted as above.
std::string nowRfc3339();

}  // namespace kestrimora
