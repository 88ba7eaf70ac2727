#include <mutex>
#include <shared_mutex>

#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"

namespace kestrimora {

void startActivationListener(ActivationChannel& channel, CurrentWindow& currentWindow, const OneShotSignal& shutdown,
                             WindowSystem& windows) {
  while (!shutdown.raised()) {
    // A request that fails for any reason, out of memory included, is dropped;
    // the listener goes on waiting.
    try {
      if (!channel.waitForRequest(kActivationWaitSlice) || shutdown.raised()) continue;
      uintptr_t window = 0;
      {
        std::shared_lock lock(currentWindow.lock);
        window = currentWindow.handle;
      }
      // Before the loop has found a window, the record of the file is tried even
      // when it no longer checks out; activation ignores handles that are gone.
      if (window == 0) window = readWindowState(windows).handle;
      if (window != 0) activateHWND(window, windows);
    } catch (const std::exception&) {
    }
  }
}

}  // namespace kestrimora
