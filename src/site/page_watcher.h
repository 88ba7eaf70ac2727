#pragma once
// Remembers the page in view of a Chromium-family browser for the next offline
// start, by asking the browser over the launcher's private debugging pipe. The
// page in view is the app window's: the page the browser opened for the launcher
// (the one at the intro, or else the one no other page opened) is followed by
// its id across its navigations, so that no popup or other target of the
// site's can choose what the next start opens, however late the browser first
// answers.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_pipes.h"
#include "base/one_shot_signal.h"
#include "services/launcher_log.h"

namespace kestrimora {

struct WatcherSettings {
  std::chrono::milliseconds discoveryLimit{6500};  // the browser's first answer comes within this, or never
  std::chrono::milliseconds period{1100};
  std::chrono::milliseconds requestTimeout{900};
  size_t messageLimit = 1 << 20;
};

struct ListEntry {
  std::string URL;
  std::string Type;
  std::string Title;
  std::string TargetID;
  std::string OpenerID;  // the target that opened this one; empty for a window the browser opened
};

// The targets of a "Target.getTargets" result, given as JSON text; nothing when
// its "targetInfos" is not a JSON array (or null) of objects (or nulls) whose
// known members are strings (or null).
std::optional<std::vector<ListEntry>> decodeTargetList(std::string_view result);
// The target of a "Target.getTargetInfo" result, given as JSON text; nothing when
// its "targetInfo" is not an object whose known members are strings (or null).
std::optional<ListEntry> decodeTargetInfo(std::string_view result);

// Runs until `stop` is raised, or until the channel failed: missing, never
// answered, closed or garbled. A channel that never answered is logged once.
// `introURL` is the address the app window was opened at.
void watchLastPage(PipeDuplex* devtools, const std::string& introURL, const OneShotSignal& stop, LauncherLog& log,
                   const WatcherSettings& settings = {});

}  // namespace kestrimora
