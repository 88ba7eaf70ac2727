#include "base/fixed_rate_ticker.h"

#include <gtest/gtest.h>

namespace kestrimora {
namespace {

using std::chrono::milliseconds;
using Clock = FixedRateTicker::Clock;

TEST(FixedRateTicker, KeepsItsScheduleAndHoldsOneMissedTick) {
  const Clock::time_point start{};
  FixedRateTicker ticker(milliseconds(350), start);
  EXPECT_EQ(ticker.nextTick(), start + milliseconds(350));

  // A quick pass: the next tick is one period later, not measured from the pass.
  ticker.taken(start + milliseconds(400));
  EXPECT_EQ(ticker.nextTick(), start + milliseconds(700));

  // A pass that overran one tick: that tick is held and due at once.
  ticker.taken(start + milliseconds(1100));
  EXPECT_EQ(ticker.nextTick(), start + milliseconds(1050));

  // A pass that overran several ticks: only one is held, the rest are dropped.
  ticker.taken(start + milliseconds(2500));
  EXPECT_EQ(ticker.nextTick(), start + milliseconds(2450));
  ticker.taken(start + milliseconds(2500));
  EXPECT_EQ(ticker.nextTick(), start + milliseconds(2800));
}

}  // namespace
}  // namespace kestrimora
