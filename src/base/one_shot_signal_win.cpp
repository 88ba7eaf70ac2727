#include "base/one_shot_signal.h"

namespace kestrimora {

void OneShotSignal::raise() {
  {
    std::lock_guard lock(mutex_);
    raised_.store(1, std::memory_order_release);
  }
  changed_.notify_all();
}

bool OneShotSignal::waitUntilSteady(std::chrono::steady_clock::time_point deadline) const {
  // A deadline already past is not handed to the wait, whose arithmetic on
  // one long past (the clock's minimum) overflows into a wait without end.
  if (deadline <= std::chrono::steady_clock::now()) return raised();
  std::unique_lock lock(mutex_);
  const auto isRaised = [&] { return raised(); };
  if (deadline == std::chrono::steady_clock::time_point::max()) {
    changed_.wait(lock, isRaised);
    return true;
  }
  return changed_.wait_until(lock, deadline, isRaised);
}

}  // namespace kestrimora
