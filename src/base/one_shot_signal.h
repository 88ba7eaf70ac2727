#pragma once
// A signal that is raised at most once and never lowered: any thread can test it
// without blocking or wait for it, with or without a deadline. The launcher's
// timed loops wait on one at every tick, so a wait is one system call on the
// flag's own word (a futex on Linux, WaitOnAddress on Windows): no lock is
// taken again on waking, and no thread library's primitive is involved.
#include <atomic>
#include <chrono>
#include <cstdint>
#include <type_traits>

namespace kestrimora {

class OneShotSignal {
 public:
  void raise();

  bool raised() const { return raised_.load(std::memory_order_acquire) != 0; }

  void wait() const {
    while (!waitUntilSteady(std::chrono::steady_clock::time_point::max())) {
    }
  }

  // True when the signal was raised before the deadline.
  template <class Clock, class Duration>
  bool waitUntil(std::chrono::time_point<Clock, Duration> deadline) const {
    if constexpr (std::is_same_v<Clock, std::chrono::steady_clock>) {
      return waitUntilSteady(std::chrono::time_point_cast<std::chrono::steady_clock::duration>(deadline));
    } else {
      return waitUntilSteady(std::chrono::steady_clock::now() +
                             std::chrono::duration_cast<std::chrono::steady_clock::duration>(deadline - Clock::now()));
    }
  }

  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
    return waitUntil(std::chrono::steady_clock::now() + timeout);
  }

 private:
  bool waitUntilSteady(std::chrono::steady_clock::time_point deadline) const;

  std::atomic<uint32_t> raised_{0};  // the word waited on
};

static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t) && std::atomic<uint32_t>::is_always_lock_free,
              "the wait is on the flag's own word");

}  // namespace kestrimora
