/*
 * Checks RFC 3339 times in both directions: a broken-down time with an offset written as text, and
 * text read back as seconds since the epoch. The current time is checked for its form alone.
 * Refused texts are listed in the same table as accepted ones, with no value expected.
 */
#include "base/clock.h"

#include <gtest/gtest.h>

#include <optional>

#include "support/pattern.h"

namespace kestrimora {
namespace {

TEST(Clock, Rfc3339OffsetForms) {
  std::tm t{};
  // tm counts years from 1900 and months from 0, so this is January 2026.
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
  // Offsets are in seconds: 12600 is 3 * 3600 + 30 * 60, hence +03:30. The time of day is not
  // shifted by them. At -1800 the hour part is 0, so the sign has to come from the whole offset.
  for (const Case& c : {Case{0, "2026-01-05T07:04:09Z"}, Case{12600, "2026-01-05T07:04:09+03:30"},
                        Case{-18000, "2026-01-05T07:04:09-05:00"}, Case{-1800, "2026-01-05T07:04:09-00:30"}}) {
    EXPECT_EQ(rfc3339(t, c.offset), c.expected) << c.offset;
  }
}

TEST(Clock, NowHasWholeSecondsAndAnOffset) {
  EXPECT_TRUE(testing::matchesWhole(nowRfc3339(), R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d))"))
      << nowRfc3339();
}

TEST(Clock, Rfc3339TimesAreReadAsSecondsSinceTheEpoch) {
  struct Case {
    const char* text;
    std::optional<int64_t> seconds;
  };
  // The offset is subtracted: 11:30 at +03:30 is 08:00 UTC, so both rows give 1800000000, while
  // midnight at -00:30 is 1800 seconds after midnight UTC. A fraction is dropped.
  const Case cases[] = {
      {"1970-01-01T00:00:00Z", 0},
      {"2027-01-15T08:00:00Z", 1800000000},
      {"2027-01-15T11:30:00+03:30", 1800000000},
      {"2027-01-15t08:00:00.125z", 1800000000},
      {"2024-02-29T00:00:00-00:30", 1709166600},
      {"2026-12-31T23:59:60Z", 1798761599},  // a leap second reads as the second before it
      {"2023-02-29T00:00:00Z", std::nullopt},
      {"2027-13-01T00:00:00Z", std::nullopt},
      {"2027-01-15T24:00:00Z", std::nullopt},
      {"2027-01-15 08:00:00Z", std::nullopt},
      {"2027-01-15T08:00:00", std::nullopt},
      {"2027-01-15T08:00:00+0330", std::nullopt},
      {"2027-01-15T08:00:00.Z", std::nullopt},
      {"2027-01-15T08:00:00Z ", std::nullopt},
      {"", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(parseRfc3339(c.text), c.seconds) << c.text;
}

}  // namespace
}  // namespace kestrimora
