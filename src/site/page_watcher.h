#pragma once
// Remembers the page in view of a Chromium-family browser for the next offline
// start, through the browser's remote-debugging page list.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/one_shot_signal.h"
#include "services/launcher_log.h"

namespace kestrimora {

struct WatcherSettings {
  int discoveryAttempts = 65;
  std::chrono::milliseconds discoveryPause{100};
  std::chrono::milliseconds period{1100};
  std::chrono::milliseconds requestTimeout{900};
  size_t bodyLimit = 1 << 20;
};

struct ListEntry {
  std::string URL;
  std::string Type;
  std::string Title;
};

// The entries of a "/json/list" reply; nothing when it is not a JSON array (or
// null) of objects whose known members are strings.
std::optional<std::vector<ListEntry>> decodePageList(std::string_view body);

// The port on the first line of a "DevToolsActivePort" text; nothing unless positive.
std::optional<unsigned short> devToolsPort(std::string_view portFile);

// Runs until `stop` is raised, or until the port file never appeared.
void watchLastPage(const std::string& profile, const OneShotSignal& stop, const LogPtr& log,
                   const WatcherSettings& settings = {});

}  // namespace kestrimora
