#pragma once
// The window and process calls that window discovery and activation need. The
// algorithms take them as an interface, so they run on fakes in tests and on the
// real system (Windows user32, or X11) in the product.
#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "base/one_shot_signal.h"

namespace kestrimora {

// How the wait before a periodic search ended.
enum class SearchWait {
  Ended,  // the end was raised
  Due,    // the period is over and the windows may have changed
  Quiet,  // the period is over and the window system reported no change since the last search
};

class WindowSystem {
 public:
  virtual ~WindowSystem() = default;
  // Visits the top-level windows in the system's order until `visit` gives false.
  virtual void enumWindows(const std::function<bool(uintptr_t)>& visit) = 0;
  virtual uint32_t ownerProcess(uintptr_t window) = 0;  // 0 when it is not a window
  virtual bool visible(uintptr_t window) = 0;
  virtual uintptr_t ownerWindow(uintptr_t window) = 0;
  virtual std::string className(uintptr_t window) = 0;  // empty on failure
  virtual bool titled(uintptr_t window) = 0;
  virtual bool exists(uintptr_t window) = 0;
  virtual bool minimized(uintptr_t window) = 0;
  virtual void restore(uintptr_t window) = 0;
  virtual void bringToTop(uintptr_t window) = 0;
  virtual bool setForeground(uintptr_t window) = 0;

  // Waits until `deadline` or `end`. A window system that reports changes
  // (X11) tells when nothing changed since the last search, so that the last
  // answer stands; the others always say Due.
  virtual SearchWait waitForSearch(const OneShotSignal& end, std::chrono::steady_clock::time_point deadline) {
    return end.waitUntil(deadline) ? SearchWait::Ended : SearchWait::Due;
  }
};

// The parent process id of a process, or nothing when the process is gone or
// its parent is not known.
using ParentLookup = std::function<std::optional<uint32_t>(uint32_t pid)>;

// The platform's windows.
WindowSystem& systemWindows();

// The parent of one process, as the system records it: from /proc/<pid>/stat
// on Linux; on Windows from the process's own record, and nothing when the
// recorded parent id now belongs to a process started later (a reused id).
std::optional<uint32_t> systemParentOf(uint32_t pid);

}  // namespace kestrimora
