#pragma once
// What a step writes to a log of its own, opened in a fresh folder.
#include <functional>
#include <string>

#include "base/files.h"
#include "services/launcher_log.h"
#include "support/temp_dir.h"

namespace kestrimora::testing {

inline std::string loggedBy(const std::function<void(LauncherLog&)>& step) {
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  step(log);
  log.close();
  return readWholeFile(logDir.file("launcher.log")).value_or("");
}

}  // namespace kestrimora::testing
