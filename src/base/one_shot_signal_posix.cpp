#include <linux/futex.h>
#include <sys/eventfd.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <ctime>

#include "base/one_shot_signal.h"
#include "base/timespec.h"

namespace kestrimora {
namespace {

long futex(const std::atomic<uint32_t>& word, int operation, uint32_t value, const timespec* until) {
  return syscall(SYS_futex, reinterpret_cast<const uint32_t*>(&word), operation, value, until, nullptr,
                 FUTEX_BITSET_MATCH_ANY);
}

void markReadable(int descriptor) {
  const uint64_t one = 1;
  [[maybe_unused]] const ssize_t written = ::write(descriptor, &one, sizeof one);
}

}  // namespace

uint64_t OneShotSignal::nextIdentity() {
  static std::atomic<uint64_t> made{0};
  return ++made;
}

OneShotSignal::~OneShotSignal() {
  if (const int descriptor = descriptor_.load(); descriptor >= 0) ::close(descriptor);
}

// The flag and the descriptor are each written before the other is looked at
// (both sequentially consistent), so a raise and a descriptor made at the same
// time cannot miss each other: one of the two marks it readable.
void OneShotSignal::raise() {
  raised_.store(1);
  futex(raised_, FUTEX_WAKE_PRIVATE, INT_MAX, nullptr);
  if (const int descriptor = descriptor_.load(); descriptor >= 0) markReadable(descriptor);
}

int OneShotSignal::pollableDescriptor() const {
  if (const int descriptor = descriptor_.load(); descriptor >= 0) return descriptor;
  const int made = ::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (made < 0) return -1;
  int existing = -1;
  if (!descriptor_.compare_exchange_strong(existing, made)) {
    ::close(made);
    return existing;
  }
  if (raised_.load() != 0) markReadable(made);
  return made;
}

bool OneShotSignal::waitUntilSteady(std::chrono::steady_clock::time_point deadline) const {
  using namespace std::chrono;
  const bool forever = deadline == steady_clock::time_point::max();
  // An absolute time on CLOCK_MONOTONIC, the steady clock's own.
  const timespec until = timespecOf(deadline.time_since_epoch());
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
