#include "base/clock.h"

#include <gtest/gtest.h>

#include <regex>

namespace kestrimora {
namespace {

TEST(Clock, Rfc3339OffsetForms) {
  std::tm t{};
  t.tm_year = 2026 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 5;
  t.tm_hour = 7;
  t.tm_min = 4;
  t.tm_sec = 9;
  struct Case {
    long offset;
    const char* expected;
  };
  for (const Case& c : {Case{0, "2026-01-05T07:04:09Z"}, Case{12600, "2026-01-05T07:04:09+03:30"},
                        Case{-18000, "2026-01-05T07:04:09-05:00"}, Case{-1800, "2026-01-05T07:04:09-00:30"}}) {
    EXPECT_EQ(rfc3339(t, c.offset), c.expected) << c.offset;
  }
}

TEST(Clock, NowHasWholeSecondsAndAnOffset) {
  EXPECT_TRUE(std::regex_match(nowRfc3339(), std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))")))
      << nowRfc3339();
}

}  // namespace
}  // namespace kestrimora
