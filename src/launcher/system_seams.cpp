// The system's own implementations of the launch sequence's seams: each hands
// the step to the subsystem operation of the same name.
#include <optional>

#include "base/files.h"
#include "browser/browser_discovery.h"
#include "browser/browser_launch.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "launcher/error_box.h"
#include "launcher/launch_seams.h"
#include "launcher/system_update.h"
#include "services/data_folder.h"
#include "site/connectivity_probe.h"
#include "site/gateway.h"
#include "site/last_visited.h"
#include "site/page_watcher.h"
#include "site/remembered_door.h"
#include "site/site_config.h"
#include "site/site_url.h"

namespace kestrimora {
namespace {

// Holds no state. The `kestrimora::` prefix is needed here and in the classes below: inside a
// member, the bare name finds the member first, so `removeFile(path)` would call itself without
// end.
class SystemPlatform final : public PlatformSeam {
 public:
  std::optional<std::string> createAppDataDir() override { return kestrimora::createAppDataDir(); }
  void removeFile(const std::string& path) override { kestrimora::removeFile(path); }
  // Opens the caller's log object in place. A run with updates enabled does this twice on the same
  // object: at the start, and again after the clean-ups, for the waiting update.
  bool openLog(LauncherLog& log, const std::string& dir) override { return log.open(dir); }
  void message(const std::string& text, const OneShotSignal& endRequested) override {
    kestrimora::message(text, endRequested);
  }
  // The sequence's callback refers to its launch state and runs on another thread, so the sequence
  // drops the returned watch before that state goes.
  std::unique_ptr<TerminationWatch> watchTermination(std::function<void()> onRequest) override {
    return kestrimora::watchTermination(std::move(onRequest));
  }
};

class SystemInstance final : public InstanceSeam {
 public:
  InstanceLock onlyOne() override { return kestrimora::onlyOne(); }
  std::string stateFile() override { return kestrimora::stateFile(); }
  std::unique_ptr<ActivationChannel> createActivationChannel() override {
    return kestrimora::createActivationChannel();
  }
  // Runs on the sequence's listener thread and works on the caller's channel, window and signal by
  // reference; the sequence joins that thread before it drops the channel.
  void activationListener(ActivationChannel& channel, CurrentWindow& current, const OneShotSignal& shutdown) override {
    startActivationListener(channel, current, shutdown);
  }
  // The deadline is a point in time, not a duration, so time spent in a search is not added to the
  // period.
  SearchWait waitForSearch(const OneShotSignal& end, std::chrono::steady_clock::time_point deadline) override {
    return systemWindows().waitForSearch(end, deadline);
  }
  uintptr_t findAppWindow(uint32_t pid, BrowserKind kind) override {
    // A kind that is neither Chromium nor Firefox, such as Generic, falls through to Either,
    // because the kind alone does not tell which frame its window has. A kind added later would
    // land there too.
    const AppFrames frames = kind == BrowserKind::Chromium  ? AppFrames::Chromium
                             : kind == BrowserKind::Firefox ? AppFrames::Firefox
                                                            : AppFrames::Either;
    return kestrimora::findAppWindow(pid, frames);
  }
  void writeWindowState(uintptr_t window) override { kestrimora::writeWindowState(window); }
};

class SystemBrowser final : public BrowserSeam {
 public:
  Result<BrowserChoice> browserPath() override { return kestrimora::browserPath(); }
  Result<std::string> persistentProfile(const std::string& appDataDir) override {
    return kestrimora::persistentProfile(appDataDir);
  }
  Result<BrowserProcess> launchBrowser(const BrowserChoice& choice, const std::string& introURL,
                                       const std::string& profile, bool online, LauncherLog& log) override {
    return kestrimora::launchBrowser(choice, introURL, profile, online, log);
  }
};

class SystemSite final : public SiteSeam {
 public:
  void startProbe() override {
    // Only the first call makes a probe; a second emplace would destroy the running one along with
    // the dials already begun. There is no lock, as the sequence makes both calls from its own
    // thread.
    if (!probe_) probe_.emplace(probeEndpoints());
  }
  bool internetAtLaunch() override {
    // Makes sure `probe_` holds a value before it is dereferenced, even if nobody started the
    // probe early.
    startProbe();
    return probe_->online();
  }
  std::string resolveGatewayFresh(LauncherLog& log, const std::optional<std::vector<std::string>>& signedMirrors,
                                  const DoorSource& moreDoors) override {
    const GatewaySettings settings = systemRequestSettings();
    // A signed list replaces the built-in mirrors and is never mixed with them: a signed list of
    // two gives exactly those two. Only an absent list selects the built-in ones; one that is
    // present but empty stays empty.
    const std::vector<std::string> mirrors = signedMirrors ? *signedMirrors : builtInGatewayMirrors();
    // The remembered door is looked up against the same mirrors that are asked, and before this
    // run's result is recorded below.
    const GatewayResolution resolution =
        resolveGatewayThroughDoors(log, defaultSiteURL(), settings, mirrors, rememberedDoor(mirrors), moreDoors);
    // Called whether or not the gateway won; the flag passes that outcome on.
    rememberDoor(resolution.mirror, resolution.gatewayWon);
    return resolution.target;
  }
  std::string lastURL() override { return kestrimora::lastURL(); }
  void watchLastPage(PipeDuplex* devtools, const std::string& introURL, const OneShotSignal& stop,
                     LauncherLog& log) override {
    kestrimora::watchLastPage(devtools, introURL, stop, log);
  }

 private:
  // Empty until the first startProbe(), then kept until the seams object is destroyed.
  std::optional<ConnectivityProbe> probe_;
};

class SystemIntro final : public IntroSeam {
 public:
  Result<IntroServer> serveApp(LauncherLog& log, const std::string& target, IntroWalk walk) override {
    return kestrimora::serveApp(log, target, std::move(walk));
  }
};

// Owns one object per subsystem for the whole run. The LaunchSeams it gives out holds references
// to them, so this object has to outlive every use of that struct.
class AllSystemSeams final : public SystemSeams {
 public:
  // The order follows the fields of LaunchSeams. The two durations are left out and keep their
  // defaults, 350 ms between searches and 60 s for a hand-over. `*update_` needs
  // makeSystemUpdate() to have returned an object.
  LaunchSeams seams() override { return {platform_, instance_, browser_, site_, intro_, *update_}; }

 private:
  SystemPlatform platform_;
  SystemInstance instance_;
  SystemBrowser browser_;
  SystemSite site_;
  SystemIntro intro_;
  std::unique_ptr<UpdateSeam> update_ = makeSystemUpdate();
};

}  // namespace

std::unique_ptr<SystemSeams> makeSystemSeams() { return std::make_unique<AllSystemSeams>(); }

}  // namespace kestrimora
