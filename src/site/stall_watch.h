#pragma once
// Whether a transfer still moves: a download over a link that stalls, or that
// trickles a few bytes now and then, is given up instead of holding its caller
// until the whole deadline has passed.
#include <chrono>
#include <cstdint>

namespace kestrimora {

struct StallLimits {
  std::chrono::milliseconds idle{0};  // nothing received for this long; zero: no limit
  std::chrono::milliseconds window{60000};
  uint64_t minimumBytes = 0;  // fewer bytes within a whole window: too slow; zero: no limit
};

class StallWatch {
 public:
  using Clock = std::chrono::steady_clock;
  StallWatch(const StallLimits& limits, Clock::time_point start)
      : limits_(limits), lastByte_(start), windowStart_(start) {}

  void received(uint64_t bytes, Clock::time_point now) {
    if (bytes == 0) return;
    lastByte_ = now;
    windowBytes_ += bytes;
  }

  // Judged at any moment; a window that has passed is closed here and the next
  // one begins.
  bool stalled(Clock::time_point now) {
    if (limits_.idle.count() > 0 && now - lastByte_ >= limits_.idle) return true;
    if (limits_.minimumBytes == 0 || now - windowStart_ < limits_.window) return false;
    if (windowBytes_ < limits_.minimumBytes) return true;
    windowStart_ = now;
    windowBytes_ = 0;
    return false;
  }

 private:
  StallLimits limits_;
  Clock::time_point lastByte_;
  Clock::time_point windowStart_;
  uint64_t windowBytes_ = 0;
};

}  // namespace kestrimora
