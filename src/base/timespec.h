#pragma once
// A span of the C++ clocks as the system's time calls take it.
#include <chrono>
#include <ctime>

namespace kestrimora {

// `span` (not negative) as seconds and nanoseconds.
inline timespec timespecOf(std::chrono::nanoseconds span) {
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(span);
  return {static_cast<time_t>(seconds.count()), static_cast<long>((span - seconds).count())};
}

}  // namespace kestrimora
