#pragma once
// The record of the running app window, kept in the data folder so that a second
// start can bring that window forward by itself.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "instance/window_system.h"

namespace kestrimora {

struct appState {
  uint64_t HWND = 0;
  uint32_t OwnerPID = 0;
};

// Reads the record leniently: keys in any letter case, other keys ignored, the
// last of repeated keys wins, null counts as 0; values must be non-negative
// integers that fit. Nothing when the text is not such a record.
std::optional<appState> decodeAppState(std::string_view json);
std::string encodeAppState(const appState& state);

std::string stateFile();

struct WindowStateRead {
  uintptr_t handle = 0;
  bool valid = false;
};

// The recorded handle, and whether it still denotes the recorded process's app window.
WindowStateRead readWindowState(WindowSystem& windows = systemWindows());

// Records the handle and its owning process through a ".tmp" sibling.
void writeWindowState(uintptr_t hwnd, WindowSystem& windows = systemWindows());

}  // namespace kestrimora
