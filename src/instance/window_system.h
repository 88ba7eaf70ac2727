#pragma once
// The window and process calls that window discovery and activation need. The
// algorithms take them as an interface, so they run on fakes in tests and on the
// real system (Windows user32, or X11) in the product.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace kestrimora {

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
};

// (process id, parent process id) for every process, or nothing when no snapshot
// could be taken.
using ProcessSnapshot = std::function<std::optional<std::vector<std::pair<uint32_t, uint32_t>>>()>;

// The platform's windows and process snapshot.
WindowSystem& systemWindows();
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> systemProcessSnapshot();

// Pairs enough to widen the family of `root`: on Windows the one system-wide
// snapshot; on Linux only the root's descendants, from the kernel's lists of
// each task's children, with the full scan where those lists are missing.
std::optional<std::vector<std::pair<uint32_t, uint32_t>>> systemFamilySnapshot(uint32_t root);

}  // namespace kestrimora
