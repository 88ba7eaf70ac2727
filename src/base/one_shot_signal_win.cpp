#include <windows.h>
// windows.h first: synchapi.h relies on its types.
#include <synchapi.h>

#include <algorithm>

#include "base/one_shot_signal.h"

namespace kestrimora {
namespace {

void* word(const std::atomic<uint32_t>& flag) { return const_cast<std::atomic<uint32_t>*>(&flag); }

}  // namespace

void OneShotSignal::raise() {
  raised_.store(1, std::memory_order_release);
  WakeByAddressAll(word(raised_));
}

bool OneShotSignal::waitUntilSteady(std::chrono::steady_clock::time_point deadline) const {
  using namespace std::chrono;
  const bool forever = deadline == steady_clock::time_point::max();
  while (!raised()) {
    DWORD wait = INFINITE;
    if (!forever) {
      // A deadline already past (the clock's minimum included) is not waited for.
      const auto now = steady_clock::now();
      if (deadline <= now) return raised();
      wait = static_cast<DWORD>(std::min<long long>(ceil<milliseconds>(deadline - now).count(), INFINITE - 1));
    }
    // Returns at a raise, at once when the flag was raised meanwhile, at the
    // time-out, or for no reason (the loop looks again).
    uint32_t unraised = 0;
    WaitOnAddress(word(raised_), &unraised, sizeof unraised, wait);
  }
  return true;
}

}  // namespace kestrimora
