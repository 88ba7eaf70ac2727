#include "instance/app_window.h"

#include <iterator>
#include <utility>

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

uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows, const ParentLookup& parentOf, AppFrames frames) {
  // The search runs every 350 ms for as long as the browser does, so it
  // allocates nothing in the usual case: its state is reached through one
  // pointer (which std::function holds in place), and the processes it has
  // judged fit in a short list on the stack (a desktop's windows belong to a
  // few), asked about once each per search.
  struct Search {
    uint32_t pid;
    WindowSystem& windows;
    const ParentLookup& parentOf;
    AppFrames frames;
    std::pair<uint32_t, bool> judged[16];
    size_t judgedCount = 0;
    uintptr_t result = 0;

    bool member(uint32_t owner) {
      for (size_t i = 0; i < judgedCount; ++i)
        if (judged[i].first == owner) return judged[i].second;
      const bool isMember = inProcessFamily(pid, owner, parentOf);
      if (judgedCount < std::size(judged)) judged[judgedCount++] = {owner, isMember};
      return isMember;
    }
    bool passes(uintptr_t window) {
      return member(windows.ownerProcess(window)) && windows.visible(window) && windows.ownerWindow(window) == 0 &&
             appWindowClass(windows.className(window), frames) && windows.titled(window);
    }
  } search{pid, windows, parentOf, frames, {}};
  windows.enumWindows([s = &search](uintptr_t window) {
    if (!s->passes(window)) return true;
    s->result = window;
    return false;
  });
  return search.result;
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
