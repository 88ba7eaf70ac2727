#include "base/files.h"
#include "browser/browser_discovery.h"
#include "browser/browser_launch.h"
#include "launcher/data_folder.h"
#include "launcher/error_box.h"
#include "intro/intro_server.h"
#include "launcher/launch_sequence.h"
#include "site/connectivity_probe.h"
#include "site/last_visited.h"
#include "site/site_config.h"

namespace kestrimora {

LaunchOps productionLaunchOps() {
  LaunchOps ops;
  ops.onlyOne = [] { return InstanceLock{true, [] {}}; };
  ops.createAppDataDir = [] { return kestrimora::createAppDataDir(); };
  ops.stateFile = [] { return appDataFile("running-window-v5.json"); };
  ops.removeFile = [](const std::string& path) { kestrimora::removeFile(path); };
  ops.openLog = [](const std::string& dir) { return LauncherLog::open(dir); };
  ops.createActivationEvent = [] { return uintptr_t{0}; };
  ops.closeHandle = [](uintptr_t) {};
  ops.activationListener = [](uintptr_t, CurrentWindow&, const OneShotSignal&) {};
  ops.browserPath = [] { return kestrimora::browserPath(); };
  ops.internetAtLaunch = [] { return kestrimora::internetAtLaunch(probeEndpoints()); };
  ops.resolveGatewayFresh = [](const LogPtr&) { return std::string(); };
  ops.lastURL = [] { return kestrimora::lastURL(); };
  ops.serveApp = [](const LogPtr& log, const std::string& target) {
    return kestrimora::serveApp(log, target);
  };
  ops.persistentProfile = [](const std::string& dir) { return kestrimora::persistentProfile(dir); };
  ops.launchBrowser = [](const BrowserChoice& choice, const std::string& url, const std::string& profile,
                         bool online, const LogPtr& log) {
    return kestrimora::launchBrowser(choice, url, profile, online, log);
  };
  ops.watchLastPage = [](const std::string&, const OneShotSignal&, const LogPtr&) {};
  ops.findAppWindow = [](uint32_t) { return uintptr_t{0}; };
  ops.writeWindowState = [](uintptr_t) {};
  ops.message = [](const std::string& text) { kestrimora::message(text); };
  return ops;
}

}  // namespace kestrimora
