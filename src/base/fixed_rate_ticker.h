#pragma once
// Ticks at fixed multiples of a period from its start. A tick that falls due while
// the owner is still busy is delivered once, at once; further missed ticks are
// dropped, so a slow pass never causes a burst of queued passes.
#include <chrono>

namespace kestrimora {

class FixedRateTicker {
 public:
  using Clock = std::chrono::steady_clock;

  explicit FixedRateTicker(Clock::duration period, Clock::time_point start = Clock::now())
      : period_(period), next_(start + period) {}

  Clock::time_point nextTick() const { return next_; }

  // Called when the work of the tick at nextTick() is done; schedules the next
  // one. Calling it at the end of the work is what lets a slow pass be followed
  // by at most one late tick.
  void taken(Clock::time_point now = Clock::now()) {
    next_ += period_;
    if (next_ <= now) {
      // Overran: hold one tick (due now) and drop the rest.
      while (next_ + period_ <= now) next_ += period_;
    }
  }

 private:
  Clock::duration period_;
  Clock::time_point next_;
};

}  // namespace kestrimora
