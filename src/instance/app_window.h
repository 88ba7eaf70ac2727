#pragma once
// Finding the browser's app window in its process family, and bringing a window
// to the front.
#include <cstdint>
#include <string_view>

#include "instance/window_system.h"

namespace kestrimora {

// Whose frames the search takes: the kind of browser the launcher started, or
// either where it is not known. On X11 every window of the browsers the launcher
// starts carries its own class, and only the kind started tells Firefox's
// dialogs and tool windows from Chromium's frames.
enum class AppFrames { Either, Chromium, Firefox };

// A Chromium-family frame class ("Chrome_WidgetWin" and anything after it) or
// Firefox's "MozillaWindowClass", as `frames` allows; compared case-sensitively.
bool appWindowClass(std::string_view className, AppFrames frames = AppFrames::Either);

// The most generations between a process and the root that still make it family.
inline constexpr int kFamilyGenerations = 10;

// Whether `pid` is `root` or descends from it within kFamilyGenerations, found
// by walking up from `pid`: the cost is that of the few parents on the way, not
// of every process and thread of the machine or the browser.
bool inProcessFamily(uint32_t root, uint32_t pid, const ParentLookup& parentOf);

// The first visible, unowned, titled top-level window of an app-window class of
// `frames` that belongs to the family of `pid`; 0 when there is none.
uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows, const ParentLookup& parentOf,
                        AppFrames frames = AppFrames::Either);
// Over the system's windows and systemParentOf.
inline uintptr_t findAppWindow(uint32_t pid, AppFrames frames = AppFrames::Either) {
  return findAppWindow(pid, systemWindows(), systemParentOf, frames);
}

// True when the handle denotes a live window of exactly `pid` with an app-window class.
bool validAppHWND(uintptr_t hwnd, uint32_t pid, WindowSystem& windows = systemWindows());

// Restores a minimised window and raises it; true when the foreground request succeeded.
bool activateHWND(uintptr_t hwnd, WindowSystem& windows = systemWindows());

}  // namespace kestrimora
