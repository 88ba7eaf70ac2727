// The system's own implementations of the launch sequence's seams: each hands
// the step to the subsystem operation of the same name.
#include "base/files.h"
#include "browser/browser_discovery.h"
#include "browser/browser_launch.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "launcher/error_box.h"
#include "launcher/launch_seams.h"
#include "services/data_folder.h"
#include "site/connectivity_probe.h"
#include "site/gateway.h"
#include "site/last_visited.h"
#include "site/page_watcher.h"
#include "site/site_config.h"
#include "site/site_url.h"

namespace kestrimora {

std::optional<std::string> SystemPlatform::createAppDataDir() { return kestrimora::createAppDataDir(); }
void SystemPlatform::removeFile(const std::string& path) { kestrimora::removeFile(path); }
bool SystemPlatform::openLog(LauncherLog& log, const std::string& dir) { return log.open(dir); }
void SystemPlatform::message(const std::string& text) { kestrimora::message(text); }
std::unique_ptr<TerminationWatch> SystemPlatform::watchTermination(std::function<void()> onRequest) {
  return kestrimora::watchTermination(std::move(onRequest));
}

InstanceLock SystemInstance::onlyOne() { return kestrimora::onlyOne(); }
std::string SystemInstance::stateFile() { return kestrimora::stateFile(); }
std::unique_ptr<ActivationChannel> SystemInstance::createActivationChannel() {
  return kestrimora::createActivationChannel();
}
void SystemInstance::activationListener(ActivationChannel& channel, CurrentWindow& current,
                                        const OneShotSignal& shutdown) {
  startActivationListener(channel, current, shutdown);
}
uintptr_t SystemInstance::findAppWindow(uint32_t pid) { return kestrimora::findAppWindow(pid); }
void SystemInstance::writeWindowState(uintptr_t window) { kestrimora::writeWindowState(window); }

Result<BrowserChoice> SystemBrowser::browserPath() { return kestrimora::browserPath(); }
Result<std::string> SystemBrowser::persistentProfile(const std::string& appDataDir) {
  return kestrimora::persistentProfile(appDataDir);
}
Result<BrowserProcess> SystemBrowser::launchBrowser(const BrowserChoice& choice, const std::string& introURL,
                                                    const std::string& profile, bool online, LauncherLog& log) {
  return kestrimora::launchBrowser(choice, introURL, profile, online, log);
}

void SystemSite::startProbe() { probe_.emplace(probeEndpoints()); }
bool SystemSite::internetAtLaunch() {
  if (!probe_) startProbe();
  return probe_->online();
}
std::string SystemSite::resolveGatewayFresh(LauncherLog& log) {
  GatewaySettings settings;
  settings.extraTrustedCa = extraTrustedCaFile();
  return kestrimora::resolveGatewayFresh(log, defaultSiteURL(), settings);
}
std::string SystemSite::lastURL() { return kestrimora::lastURL(); }
void SystemSite::watchLastPage(PipeDuplex* devtools, const OneShotSignal& stop, LauncherLog& log) {
  kestrimora::watchLastPage(devtools, stop, log);
}

Result<IntroServer> SystemIntro::serveApp(LauncherLog& log, const std::string& target) {
  return kestrimora::serveApp(log, target);
}

}  // namespace kestrimora
