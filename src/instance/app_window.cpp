#include "instance/app_window.h"

#include <unordered_map>

namespace kestrimora {

bool appWindowClass(std::string_view className, AppFrames frames) {
  const bool chromium = className.starts_with("Chrome_WidgetWin");
  const bool firefox = className == "MozillaWindowClass";
  switch (frames) {
    case AppFrames::Chromium: return chromium;
    case AppFrames::Firefox: return firefox;
    case AppFrames::Either: break;
  }
  return chromium || firefox;
}

bool inProcessFamily(uint32_t root, uint32_t pid, const ParentLookup& parentOf) {
  for (int generation = 0; generation <= kFamilyGenerations; ++generation) {
    if (pid == root) return true;
    const auto parent = parentOf(pid);
    if (!parent || *parent == 0 || *parent == pid) return false;
    pid = *parent;
  }
  return false;
}

uintptr_t findAppWindow(uint32_t pid, AppFrames frames) {
  return findAppWindow(pid, systemWindows(), systemParentOf, frames);
}

uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows, const ParentLookup& parentOf, AppFrames frames) {
  // Several windows of one process ask about it once per search.
  std::unordered_map<uint32_t, bool> family;
  const auto member = [&](uint32_t owner) {
    const auto [known, added] = family.try_emplace(owner, false);
    if (added) known->second = inProcessFamily(pid, owner, parentOf);
    return known->second;
  };
  uintptr_t result = 0;
  windows.enumWindows([&](uintptr_t window) {
    if (result) return false;
    if (!member(windows.ownerProcess(window))) return true;
    if (!windows.visible(window)) return true;
    if (windows.ownerWindow(window) != 0) return true;
    if (!appWindowClass(windows.className(window), frames)) return true;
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
