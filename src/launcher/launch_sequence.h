#pragma once
// The launcher's only driver: from the instance lock to the browser's end.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

#include "base/one_shot_signal.h"
#include "base/result.h"
#include "browser/browser_choice.h"
#include "instance/current_window.h"
#include "intro/intro_server.h"
#include "launcher/launcher_log.h"

namespace kestrimora {

struct InstanceLock {
  bool proceed = true;            // false: another launcher runs and was asked to come forward
  std::function<void()> release;  // may do nothing
};

// The operations the sequence drives, as callables so that tests can record
// them; productionLaunchOps() holds the real ones.
struct LaunchOps {
  std::function<InstanceLock()> onlyOne;
  std::function<std::optional<std::string>()> createAppDataDir;
  std::function<std::string()> stateFile;
  std::function<void(const std::string&)> removeFile;
  std::function<LogPtr(const std::string& dir)> openLog;
  std::function<uintptr_t()> createActivationEvent;  // 0 when it failed
  std::function<void(uintptr_t)> closeHandle;
  // Wakes a listener that waits on the event, so that it sees the shutdown at once.
  std::function<void(uintptr_t)> wakeActivationListener;
  // Body of the activation listener thread; returns after `shutdown` is raised.
  std::function<void(uintptr_t event, CurrentWindow&, const OneShotSignal& shutdown)> activationListener;
  std::function<Result<BrowserChoice>()> browserPath;
  std::function<bool()> internetAtLaunch;
  std::function<std::string(const LogPtr&)> resolveGatewayFresh;
  std::function<std::string()> lastURL;
  std::function<Result<IntroServer>(const LogPtr&, const std::string& target)> serveApp;
  std::function<Result<std::string>(const std::string& appDataDir)> persistentProfile;
  std::function<Result<BrowserProcess>(const BrowserChoice&, const std::string& introURL, const std::string& profile,
                                       bool online, const LogPtr&)>
      launchBrowser;
  // Body of the last page watcher thread; returns after `stop` is raised or it gives up.
  std::function<void(const std::string& profile, const OneShotSignal& stop, const LogPtr&)> watchLastPage;
  std::function<uintptr_t(uint32_t pid)> findAppWindow;
  std::function<void(uintptr_t)> writeWindowState;
  std::function<void(const std::string&)> message;
  std::chrono::milliseconds trackingPeriod{350};
};

LaunchOps productionLaunchOps();

// Runs the whole launch; every way out returns normally (exit status 0).
void runLaunchSequence(const LaunchOps& ops);

}  // namespace kestrimora
