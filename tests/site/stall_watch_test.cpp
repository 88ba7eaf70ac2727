#include "site/stall_watch.h"

#include <gtest/gtest.h>

#include <vector>

namespace kestrimora {
namespace {

using namespace std::chrono_literals;

// A transfer as a list of (seconds after its start, bytes received then); the
// first moment at which the watch judges it stalled, looking once a second.
std::optional<int> stalledAt(const StallLimits& limits, const std::vector<std::pair<int, uint64_t>>& arrivals,
                             int seconds) {
  const auto start = StallWatch::Clock::time_point{};
  StallWatch watch(limits, start);
  size_t next = 0;
  for (int second = 0; second <= seconds; ++second) {
    const auto now = start + std::chrono::seconds(second);
    for (; next < arrivals.size() && arrivals[next].first == second; ++next) watch.received(arrivals[next].second, now);
    if (watch.stalled(now)) return second;
  }
  return std::nullopt;
}

TEST(StallWatch, GivesUpOnATransferThatGoesQuietOrTrickles) {
  const StallLimits limits{30s, 60s, 120 * 1024};
  std::vector<std::pair<int, uint64_t>> steady, trickle, burstThenQuiet;
  for (int second = 1; second <= 300; ++second) {
    steady.emplace_back(second, 4096);   // 4 KiB/s: slow, but enough
    trickle.emplace_back(second, 1024);  // 1 KiB/s: bytes keep coming, far too few
  }
  burstThenQuiet.emplace_back(1, 10 << 20);
  struct Case {
    const char* name;
    StallLimits limits;
    std::vector<std::pair<int, uint64_t>> arrivals;
    std::optional<int> stalled;
  };
  const Case cases[] = {
      {"nothing at all", limits, {}, 30},
      {"a steady slow link", limits, steady, std::nullopt},
      {"a trickle, judged at the end of its first minute", limits, trickle, 60},
      {"a burst, then nothing", limits, burstThenQuiet, 31},
      {"no limits", StallLimits{}, {}, std::nullopt},
      {"only the rate", StallLimits{0s, 60s, 1}, {}, 60},
  };
  for (const Case& c : cases) EXPECT_EQ(stalledAt(c.limits, c.arrivals, 300), c.stalled) << c.name;
}

}  // namespace
}  // namespace kestrimora
