#pragma once
// A signal that is raised at most once and never lowered: any thread can test it
// without blocking or wait for it, with or without a deadline.
#include <chrono>
#include <condition_variable>
#include <mutex>

namespace kestrimora {

class OneShotSignal {
 public:
  void raise() {
    {
      std::lock_guard lock(mutex_);
      raised_ = true;
    }
    changed_.notify_all();
  }

  bool raised() const {
    std::lock_guard lock(mutex_);
    return raised_;
  }

  void wait() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] { return raised_; });
  }

  // True when the signal was raised before the deadline.
  template <class Clock, class Duration>
  bool waitUntil(std::chrono::time_point<Clock, Duration> deadline) const {
    std::unique_lock lock(mutex_);
    return changed_.wait_until(lock, deadline, [&] { return raised_; });
  }

  template <class Rep, class Period>
  bool waitFor(std::chrono::duration<Rep, Period> timeout) const {
    return waitUntil(std::chrono::steady_clock::now() + timeout);
  }

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool raised_ = false;
};

}  // namespace kestrimora
