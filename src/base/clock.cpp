#include "base/clock.h"

#include <cstdio>
#include <cstdlib>

namespace kestrimora {
namespace {

// Days since 1970-01-01 of a civil date (proleptic Gregorian calendar).
long long daysFromCivil(long long y, unsigned m, unsigned d) {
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
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d", local.tm_year + 1900, local.tm_mon + 1,
                local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
  std::string text = stamp;
  if (offsetSeconds == 0) return text + "Z";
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
