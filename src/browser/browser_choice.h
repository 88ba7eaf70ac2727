#pragma once
// The browser the launcher starts, and the process it started.
#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/child_pipes.h"

namespace kestrimora {

// What the launcher knows how to drive: Chromium-family browsers in app mode
// (with the page watcher), Firefox in kiosk mode, anything else with the address
// alone.
enum class BrowserKind { Chromium, Firefox, Generic };

// The kind's name as the log writes it.
constexpr const char* kindName(BrowserKind kind) {
  switch (kind) {
    case BrowserKind::Chromium: return "chromium";
    case BrowserKind::Firefox: return "firefox";
    case BrowserKind::Generic: break;
  }
  return "generic";
}

// The executables of Chromium-family browsers, by name without ".exe": the
// kinds a Windows default browser's file name ("msedge.exe") is taken for, and
// the names that Linux looks for inside a file name (its packages name them
// "google-chrome-stable" and the like), where Chromium's own builds count too.
inline constexpr std::array<std::string_view, 6> kChromiumFamilyNames{"chrome",  "msedge", "brave",
                                                                      "vivaldi", "opera",  "opera_gx"};
inline constexpr std::string_view kChromiumName = "chromium";

struct BrowserChoice {
  std::string path;  // the executable to start
  BrowserKind kind = BrowserKind::Generic;
  std::string displayName;  // for the log
};

struct BrowserProcess {
  uint32_t pid = 0;
  std::function<void()> waitForExit;  // blocks until the process has ended
  std::function<void()> requestEnd;   // asks it to end, where the system can ask (SIGTERM); may be null
  // A Chromium-family browser's debugging channel, held by the launcher alone;
  // null for other kinds. The browser closes itself when the launcher's ends go.
  std::shared_ptr<PipeDuplex> devtools;
};

}  // namespace kestrimora
