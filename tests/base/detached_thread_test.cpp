// Threads nobody joins: each body runs once, on its own state, however soon it
// ends and whatever threads start right after it.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>
#include <vector>

#include "base/detached_thread.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;

// The pattern that, with a std::thread detached after its body returned, made
// two later threads share one record of MinGW's thread library (a fault under
// Wine within a few thousand rounds): a detached thread that ends at once, then
// a joined thread and another detached one started.
TEST(DetachedThread, EachBodyRunsOnceWhateverStartsAfterIt) {
  constexpr int kRounds = 1500;
  struct Runs {
    std::vector<std::atomic<int>> counts = std::vector<std::atomic<int>>(3 * kRounds);
    std::atomic<int> detachedEnded{0};
  };
  const auto runs = std::make_shared<Runs>();
  for (int round = 0; round < kRounds; ++round) {
    std::atomic<int>* slots = &runs->counts[3 * round];
    startDetachedThread([runs, slots] {
      ++slots[0];
      ++runs->detachedEnded;
    });
    const auto ranBy = std::chrono::steady_clock::now() + 10s;
    while (slots[0] == 0 && std::chrono::steady_clock::now() < ranBy) std::this_thread::yield();
    ASSERT_EQ(slots[0], 1) << "round " << round;
    // The thread is ending now: give it from nothing to about 0.4 ms.
    for (const auto until = std::chrono::steady_clock::now() + std::chrono::microseconds(round % 400);
         std::chrono::steady_clock::now() < until;) {
    }
    std::thread joined([slots] { ++slots[1]; });
    startDetachedThread([runs, slots] {
      ++slots[2];
      ++runs->detachedEnded;
    });
    joined.join();
  }
  const auto deadline = std::chrono::steady_clock::now() + 30s;
  while (runs->detachedEnded < 2 * kRounds && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(1ms);
  for (int slot = 0; slot < 3 * kRounds; ++slot) ASSERT_EQ(runs->counts[slot], 1) << "slot " << slot;
}

}  // namespace
}  // namespace kestrimora
