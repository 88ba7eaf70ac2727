#pragma once
// The app window handle found so far (0 = none), shared between the window
// tracking loop (the only writer) and the activation listener.
#include <cstdint>
#include <shared_mutex>

namespace kestrimora {

struct CurrentWindow {
  std::shared_mutex lock;
  uintptr_t handle = 0;
};

}  // namespace kestrimora
