#pragma once
// A log that is never opened: every line written to it is dropped, as in a run
// whose data folder has no room for a log.
#include "services/launcher_log.h"

namespace kestrimora::testing {

inline LauncherLog& unopenedLog() {
  static LauncherLog log;
  return log;
}

}  // namespace kestrimora::testing
