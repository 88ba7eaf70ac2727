#pragma once
// The browser the launcher starts, and the process it started.
#include <cstdint>
#include <functional>
#include <string>

namespace kestrimora {

struct BrowserChoice {
  std::string path;         // the executable to start
  std::string kind;         // "chromium", "firefox" or "generic"
  std::string displayName;  // for the log
};

struct BrowserProcess {
  uint32_t pid = 0;
  std::function<void()> waitForExit;  // blocks until the process has ended
};

}  // namespace kestrimora
