#pragma once
// Time stamps in the RFC 3339 form with whole seconds.
#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

// Formats a local broken-down time with its offset from UTC in seconds:
// "2026-12-15T21:53:07+03:30", or "...Z" when the offset is zero.
std::string rfc3339(const std::tm& local, long offsetSeconds);

// The current local time, formatted as above.
std::string nowRfc3339();

// Seconds since the Unix epoch of an RFC 3339 date and time
// ("2027-01-15T08:00:00Z", "2027-01-15T11:30:00.25+03:30"; a fraction of a
// second is dropped); nothing when the text is not one.
std::optional<int64_t> parseRfc3339(std::string_view text);

// Seconds since the Unix epoch, now.
int64_t unixNow();

}  // namespace kestrimora
