#include <linux/futex.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "base/one_shot_signal.h"

namespace kestrimora {
namespace {

long futex(const std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* until) {
  return syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), operation, value, until, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

// `deadline` as seconds and nanoseconds of CLOCK_MONOTONIC, the steady clock's own.
timespec absoluteTime(std::chrono::steady_clock::time_point deadline) {
  const auto since = deadline.time_since_epoch();
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(since);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((since - seconds).count())};
}

}  // namespace

void OneShotSignal::raise() {
  raised_.store(1, std::memory_order_release);
  futex(raised_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
}

bool OneShotSignal::waitUntilSteady(std::chrono::steady_clock::time_point deadline) const {
  using namespace std::chrono;
  const bool forever = deadline == steady_clock::time_point::max();
  const timespec until = absoluteTime(deadline);
  while (!raised()) {
    // Returns at a raise or a signal (the loop looks again), at once when the
    // flag was raised meanwhile, and at the deadline (or one before the clock's
    // start, refused as invalid).
    if (futex(raised_, FUTEX_WAIT_BITSET_PRIVATE, 0, forever ? nullptr : &until) != 0 && errno != EAGAIN &&
        errno != EINTR)
      return raised();
  }
  return true;
}

}  // namespace kestrimora
