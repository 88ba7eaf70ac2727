#pragma once
// Finding the browser's app window in its process family, and bringing a window
// to the front.
#include <cstdint>
#include <set>
#include <string_view>

#include "instance/window_system.h"

namespace kestrimora {

// A Chromium-family frame class ("Chrome_WidgetWin" and anything after it) or
// Firefox's "MozillaWindowClass"; both compared case-sensitively.
bool appWindowClass(std::string_view className);

// The root and its descendants, widened over the snapshot's parent map in at most
// ten passes. The root is always a member.
std::set<uint32_t> processFamily(uint32_t root, const ProcessSnapshot& snapshot);
std::set<uint32_t> processFamily(uint32_t root);  // over systemFamilySnapshot

// The first visible, unowned, titled top-level window of an app-window class that
// belongs to the family of `pid`; 0 when there is none.
uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows, const ProcessSnapshot& snapshot);
uintptr_t findAppWindow(uint32_t pid, WindowSystem& windows = systemWindows());  // over systemFamilySnapshot

// True when the handle denotes a live window of exactly `pid` with an app-window class.
bool validAppHWND(uintptr_t hwnd, uint32_t pid, WindowSystem& windows = systemWindows());

// Restores a minimised window and raises it; true when the foreground request succeeded.
bool activateHWND(uintptr_t hwnd, WindowSystem& windows = systemWindows());

}  // namespace kestrimora
