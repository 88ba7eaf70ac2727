/*
 * Turns the current time into RFC 3339 text and such text back into Unix seconds. Both directions
 * rest on daysFromCivil: nowRfc3339 gets the local offset by subtracting two second counts built
 * on it, and parseRfc3339 scales its day number to seconds and takes the written offset away. The
 * parser gives a result only when columns, ranges and zone check out up to the last character.
 */
#include "base/clock.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>

namespace kestrimora {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
  // Years run from March here, so a leap day falls at the end and shifts no later month.
  // 1970-01-01 becomes year 1969, era 4, yoe 369, doy 306 and doe 135080; 4 * 146097 + 135080 -
  // 719468 is 0.
  y -= m <= 2;
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

long long secondsOf(const std::tm& t) {
  return daysFromCivil(t.tm_year + 1900LL, static_cast<unsigned>(t.tm_mon + 1), static_cast<unsigned>(t.tm_mday)) *
             86400 +
         t.tm_hour * 3600LL + t.tm_min * 60LL + t.tm_sec;
}

bool brokenDown(std::time_t now, std::tm& local, std::tm& utc) {
#ifdef _WIN32
  return localtime_s(&local, &now) == 0 && gmtime_s(&utc, &now) == 0;
#else
  return localtime_r(&now, &local) && gmtime_r(&now, &utc);
#endif
}

}  // namespace

std::string rfc3339(const std::tm& local, long offsetSeconds) {
  char stamp[40];
  // The fields are printed as given; the offset only labels them and never shifts the time.
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string text = stamp;
  if (offsetSeconds == 0) return text + "Z";
  // The sign is written separately, so the division works on the magnitude: -12600 gives 210
  // minutes and "-03:30".
  const long minutes = std::labs(offsetSeconds) / 60;
  char offset[32];
  std::snprintf(offset, sizeof offset, "%c%02ld:%02ld", offsetSeconds < 0 ? '-' : '+', minutes / 60, minutes % 60);
  return text + offset;
}

std::string nowRfc3339() {
  std::tm local{};
  std::tm utc{};
  if (!brokenDown(std::time(nullptr), local, utc)) return "";
  // The offset is the difference of the two broken-down forms of the same
  // instant, which includes daylight saving time where it applies.
  return rfc3339(local, static_cast<long>(secondsOf(local) - secondsOf(utc)));
}

}  // namespace kestrimora

namespace kestrimora {
namespace {

// Reads `digits` decimal digits at `at` of `text`; nothing when they are not there.
std::optional<int> digitsAt(std::string_view text, size_t at, size_t digits) {
  // Text that ends too early gives nothing here, so the loop never reads past its end.
  if (at + digits > text.size()) return std::nullopt;
  int value = 0;
  for (size_t i = at; i < at + digits; ++i) {
    if (text[i] < '0' || text[i] > '9') return std::nullopt;
    value = value * 10 + (text[i] - '0');
  }
  return value;
}

bool separatorAt(std::string_view text, size_t at, std::string_view allowed) {
  return at < text.size() && allowed.find(text[at]) != std::string_view::npos;
}

}  // namespace

std::optional<int64_t> parseRfc3339(std::string_view text) {
  const auto year = digitsAt(text, 0, 4), month = digitsAt(text, 5, 2), day = digitsAt(text, 8, 2),
             hour = digitsAt(text, 11, 2), minute = digitsAt(text, 14, 2), second = digitsAt(text, 17, 2);
  if (!year || !month || !day || !hour || !minute || !second || !separatorAt(text, 4, "-") ||
      !separatorAt(text, 7, "-") || !separatorAt(text, 10, "Tt") || !separatorAt(text, 13, ":") ||
      !separatorAt(text, 16, ":"))
    return std::nullopt;
  static constexpr int kMonthDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = *year % 4 == 0 && (*year % 100 != 0 || *year % 400 == 0);
  // The month is checked before it indexes the table. February's 29 in the table needs the extra
  // leap test: 2000 passes, 1900 does not.
  if (*month < 1 || *month > 12 || *day < 1 || *day > kMonthDays[*month - 1] || (*month == 2 && *day == 29 && !leap) ||
      *hour > 23 || *minute > 59 || *second > 60)
    return std::nullopt;
  size_t at = 19;
  if (separatorAt(text, at, ".")) {
    // At least one digit must follow the point. A fraction running to the end of the text leaves
    // no zone, which fails below.
    const size_t digits = text.find_first_not_of("0123456789", at + 1);
    if (digits == at + 1) return std::nullopt;
    at = digits == std::string_view::npos ? text.size() : digits;
  }
  int64_t offset = 0;
  if (separatorAt(text, at, "Zz") && at + 1 == text.size()) {
    // UTC
  } else if (separatorAt(text, at, "+-") && at + 6 == text.size() && separatorAt(text, at + 3, ":")) {
    const auto hours = digitsAt(text, at + 1, 2), minutes = digitsAt(text, at + 4, 2);
    if (!hours || !minutes || *hours > 23 || *minutes > 59) return std::nullopt;
    // Local time is ahead of UTC by a positive offset, so it is subtracted below: 11:30 at +03:30
    // has offset 12600 and gives 08:00 UTC.
    offset = (*hours * 3600 + *minutes * 60) * (text[at] == '-' ? -1 : 1);
  } else {
    return std::nullopt;
  }
  // A leap second, 23:59:60, counts as 23:59:59.
  return daysFromCivil(*year, static_cast<unsigned>(*month), static_cast<unsigned>(*day)) * 86400 + *hour * 3600LL +
         *minute * 60LL + std::min(*second, 59) - offset;
}

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
}

}  // namespace kestrimora
