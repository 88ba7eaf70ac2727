/*
 * Fills a table of callables that ties each launch step to a function of the program. The
 * callables stored in the table capture nothing and take what they need as arguments, so the table
 * can be kept after the function that built it has returned. Most pass their arguments straight
 * on; the probe, gateway and activation steps first add endpoints, settings or a wait function. No
 * step runs while the table is filled.
 */
#include "base/files.h"
#include "browser/browser_discovery.h"
#include "browser/browser_launch.h"
#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "intro/intro_server.h"
#include "launcher/data_folder.h"
#include "launcher/error_box.h"
#include "launcher/launch_sequence.h"
#include "site/connectivity_probe.h"
#include "site/gateway.h"
#include "site/last_visited.h"
#include "site/page_watcher.h"
#include "site/site_config.h"
#include "site/site_url.h"

namespace kestrimora {

LaunchOps productionLaunchOps() {
  LaunchOps ops;
  ops.onlyOne = [] { return kestrimora::onlyOne(); };
  ops.createAppDataDir = [] { return kestrimora::createAppDataDir(); };
  ops.stateFile = [] { return kestrimora::stateFile(); };
  ops.removeFile = [](const std::string& path) { kestrimora::removeFile(path); };
  ops.openLog = [](const std::string& dir) { return LauncherLog::open(dir); };
  ops.createActivationEvent = [] { return kestrimora::createActivationEvent(); };
  ops.closeHandle = [](uintptr_t event) { closeActivationEvent(event); };
  ops.wakeActivationListener = [](uintptr_t event) { kestrimora::wakeActivationListener(event); };
  ops.activationListener = [](uintptr_t event, CurrentWindow& current, const OneShotSignal& shutdown) {
    // The listener gets a function that waits one slice at a time instead of the event itself. The
    // event is captured by value, since this lambda's parameter ends with the call; the handle has
    // to stay open for as long as the listener waits on it.
    startActivationListener([event](std::chrono::milliseconds slice) { return waitForActivationRequest(event, slice); },
                            current, shutdown);
  };
  ops.browserPath = [] { return kestrimora::browserPath(); };
  // The endpoints are looked up when the step is called, not when the table is built.
  ops.internetAtLaunch = [] { return kestrimora::internetAtLaunch(probeEndpoints()); };
  ops.resolveGatewayFresh = [](const LogPtr& log) {
    // Settings are built afresh on each call, so the extra CA file is looked up at that moment.
    GatewaySettings settings;
    settings.extraTrustedCa = extraTrustedCaFile();
    return kestrimora::resolveGatewayFresh(log, defaultSiteURL(), settings);
  };
  ops.lastURL = [] { return kestrimora::lastURL(); };
  ops.serveApp = [](const LogPtr& log, const std::string& target) { return kestrimora::serveApp(log, target); };
  ops.persistentProfile = [](const std::string& dir) { return kestrimora::persistentProfile(dir); };
  ops.launchBrowser = [](const BrowserChoice& choice, const std::string& url, const std::string& profile, bool online,
                         const LogPtr& log) { return kestrimora::launchBrowser(choice, url, profile, online, log); };
  ops.watchLastPage = [](const std::string& profile, const OneShotSignal& stop, const LogPtr& log) {
    kestrimora::watchLastPage(profile, stop, log);
  };
  ops.findAppWindow = [](uint32_t pid) { return kestrimora::findAppWindow(pid); };
  ops.writeWindowState = [](uintptr_t window) { kestrimora::writeWindowState(window); };
  ops.message = [](const std::string& text) { kestrimora::message(text); };
  return ops;
}

}  // namespace kestrimora
