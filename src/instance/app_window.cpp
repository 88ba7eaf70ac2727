#include "instance/app_window.h"

#include <unordered_map>

namespace kestrimora {

bool appWindowClass(std::string_view className) {
  return className.starts_with("Chrome_WidgetWin") || className == "MozillaWindowClass";
}

std::set<uint32_t> processFamily(uint32_t root, const ProcessSnapshot& snapshot) {
  std::set<uint32_t> family{root};
  const auto entries = snapshot();
  if (!entries) return family;
  std::unordered_map<uint32_t, uint32_t> parentOf;
  for (const auto& [pid, parent] : *entries) parentOf[pid] = parent;  // a later entry replaces an earlier one
  constexpr int kMaxPasses = 10;
  for (int pass = 0; pass < kMaxPasses; ++pass) {
    bool changed = false;
    for (const auto& [child, parent] : parentOf)
      if (family.count(parent) && family.insert(child).second) changed = true;
    if (!changed) break;
  }
  return family;
}

std::set<uint32_t> processFamily(uint32_t root) {
  return processFamily(root, [root] { return systemFamilySnapshot(root); });
}

uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows) {
  return findAppWindow(pid, windows, [pid] { return systemFamilySnapshot(pid); });
}

uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows, const ProcessSnapshot& snapshot) {
  const std::set<uint32_t> family = processFamily(pid, snapshot);
  uintptr_t result = 0;
  windows.enumWindows([&](uintptr_t window) {
    if (result) return false;
    if (!family.count(windows.ownerProcess(window))) return true;
    if (!windows.visible(window)) return true;
    if (windows.ownerWindow(window) != 0) return true;
    if (!appWindowClass(windows.className(window))) return true;
    if (!windows.titled(window)) return true;
    result = window;
    return false;
  });
  return result;
}

bool validAppHWND(uintptr_t hwnd, uint32_t pid, WindowSystem& windows) {
  if (hwnd == 0 || !windows.exists(hwnd)) return false;
  if (windows.ownerProcess(hwnd) != pid) return false;
  return appWindowClass(windows.className(hwnd));
}

bool activateHWND(uintptr_t hwnd, WindowSystem& windows) {
  if (hwnd == 0 || !windows.exists(hwnd)) return false;
  if (windows.minimized(hwnd)) windows.restore(hwnd);
  windows.bringToTop(hwnd);
  return windows.setForeground(hwnd);
}

}  // namespace kestrimora
