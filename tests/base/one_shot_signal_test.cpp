// The signal every loop of the launcher waits on: a raise wakes every waiter,
// once raised it stays raised, and a deadline ends a wait on any clock.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/one_shot_signal.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;

TEST(OneShotSignal, ARaiseWakesEveryWaiterAndStays) {
  OneShotSignal signal;
  std::vector<std::thread> waiters;
  std::atomic<int> woken{0};
  for (int i = 0; i < 4; ++i)
    waiters.emplace_back([&, i] {
      if (i % 2 ? signal.waitFor(60s) : (signal.wait(), true)) ++woken;
    });
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(signal.raised());
  signal.raise();
  for (std::thread& waiter : waiters) waiter.join();
  EXPECT_EQ(woken, 4);
  EXPECT_TRUE(signal.raised());
  EXPECT_TRUE(signal.waitUntil(std::chrono::steady_clock::now() - 1h)) << "raised: a past deadline still says so";
}

TEST(OneShotSignal, ADeadlineEndsTheWaitOnEveryClock) {
  const OneShotSignal signal;
  const auto started = std::chrono::steady_clock::now();
  EXPECT_FALSE(signal.waitFor(30ms));
  EXPECT_GE(std::chrono::steady_clock::now() - started, 30ms);
  EXPECT_FALSE(signal.waitUntil(std::chrono::system_clock::now() + 20ms));
  EXPECT_FALSE(signal.waitUntil(std::chrono::steady_clock::time_point::min())) << "long past";
  EXPECT_FALSE(signal.waitUntil(std::chrono::steady_clock::now() - 1s));
}

}  // namespace
}  // namespace kestrimora
