#pragma once
// What the launch sequence asks of each subsystem, one interface per subsystem.
// The system's own implementations live in system_seams.cpp, behind
// makeSystemSeams(); tests put recording doubles in their place.
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/one_shot_signal.h"
#include "base/result.h"
#include "browser/browser_choice.h"
#include "instance/activation.h"
#include "instance/current_window.h"
#include "instance/window_system.h"
#include "intro/intro_server.h"
#include "launcher/termination.h"
#include "services/launcher_log.h"
#include "site/gateway.h"

namespace kestrimora {

// The services every step leans on: the data folder, the log, files, the error box.
class PlatformSeam {
 public:
  virtual ~PlatformSeam() = default;
  virtual std::optional<std::string> createAppDataDir() = 0;
  virtual void removeFile(const std::string& path) = 0;
  virtual bool openLog(LauncherLog& log, const std::string& dir) = 0;
  // Shows the error box until it is dismissed or `endRequested` is raised.
  virtual void message(const std::string& text, const OneShotSignal& endRequested) = 0;
  // Calls `onRequest` once, from another thread, when the system asks the
  // launcher to end; null where it cannot ask.
  virtual std::unique_ptr<TerminationWatch> watchTermination(std::function<void()> onRequest) = 0;
};

// One launcher per session, and the app window it follows.
class InstanceSeam {
 public:
  virtual ~InstanceSeam() = default;
  virtual InstanceLock onlyOne() = 0;
  virtual std::string stateFile() = 0;
  virtual std::unique_ptr<ActivationChannel> createActivationChannel() = 0;  // null when it failed
  // Body of the activation listener thread; returns after `shutdown` is raised.
  virtual void activationListener(ActivationChannel& channel, CurrentWindow& current,
                                  const OneShotSignal& shutdown) = 0;
  // The wait before each search for the app window (see WindowSystem::waitForSearch).
  virtual SearchWait waitForSearch(const OneShotSignal& end, std::chrono::steady_clock::time_point deadline) = 0;
  // The app window of the browser started, a browser of `kind`.
  virtual uintptr_t findAppWindow(uint32_t pid, BrowserKind kind) = 0;
  virtual void writeWindowState(uintptr_t window) = 0;
};

// Choosing and starting the browser.
class BrowserSeam {
 public:
  virtual ~BrowserSeam() = default;
  virtual Result<BrowserChoice> browserPath() = 0;
  virtual Result<std::string> persistentProfile(const std::string& appDataDir) = 0;
  virtual Result<BrowserProcess> launchBrowser(const BrowserChoice& choice, const std::string& introURL,
                                               const std::string& profile, bool online, LauncherLog& log) = 0;
};

// Where the site is: the probe, the gateway, the last page and its watcher.
class SiteSeam {
 public:
  virtual ~SiteSeam() = default;
  // Starts the connectivity probe's dials early, so that they overlap the rest
  // of the start; internetAtLaunch then waits for their verdict (and starts
  // them itself if nobody did).
  virtual void startProbe() {}
  virtual bool internetAtLaunch() = 0;
  // The online target through the gateway and its mirrors: `signedMirrors`
  // when the site owner's signed list names them, else the built-in ones; the
  // doors that `moreDoors` learns of while the mirrors are asked join them.
  virtual std::string resolveGatewayFresh(LauncherLog& log,
                                          const std::optional<std::vector<std::string>>& signedMirrors,
                                          const DoorSource& moreDoors) = 0;
  virtual std::string lastURL() = 0;
  // Body of the watcher thread; returns after `stop` is raised or it gives up.
  // `introURL`: where the app window was opened, which tells its target apart.
  virtual void watchLastPage(PipeDuplex* devtools, const std::string& introURL, const OneShotSignal& stop,
                             LauncherLog& log) = 0;
};

// The intro server.
class IntroSeam {
 public:
  virtual ~IntroSeam() = default;
  virtual Result<IntroServer> serveApp(LauncherLog& log, const std::string& target, IntroWalk walk) = 0;
};

// Keeping an installed launcher current from its update feed, and the site
// owner's signed list current from the feed and the list record's resolvers.
class UpdateSeam {
 public:
  virtual ~UpdateSeam() = default;
  // False for a release with neither a feed nor list resolvers: then nothing
  // below is called, and the run is as without them. (Where a package manager
  // updates the program, only the list is kept here.)
  virtual bool enabled() = 0;
  // Once the log is open: whether the previous run's update is now installed.
  virtual void noteInstalledUpdate(LauncherLog& log) = 0;
  // The gateway's mirrors from the site owner's stored signed list, verified
  // again; nothing when none is stored or it fails (then the built-in ones).
  virtual std::optional<std::vector<std::string>> gatewayMirrors(LauncherLog& log) = 0;
  // Where the gateway's race learns of further doors: the list record's
  // resolvers; none without them.
  virtual DoorSource listDoors(LauncherLog&) { return {}; }
  // Body of the update thread of an online start, begun after the browser
  // started; returns when done, or soon after `stop` is raised.
  virtual void check(LauncherLog& log, const OneShotSignal& stop) = 0;
  // After every clean-up, the instance lock's release included: starts a
  // verified update's setup, if one waits.
  virtual void applyPending(LauncherLog& log) = 0;
};

// How often the window-tracking loop looks for the app window.
inline constexpr std::chrono::milliseconds kTrackingPeriod{350};

// How long a default browser that handed the intro address to a running copy
// of itself is given to walk it to the site.
inline constexpr std::chrono::seconds kHandOverWait{60};

// The subsystems the sequence drives, the period of its window tracking, and
// the wait for a browser that handed over.
struct LaunchSeams {
  PlatformSeam& platform;
  InstanceSeam& instance;
  BrowserSeam& browser;
  SiteSeam& site;
  IntroSeam& intro;
  UpdateSeam& update;
  std::chrono::milliseconds trackingPeriod = kTrackingPeriod;
  std::chrono::milliseconds handOverWait = kHandOverWait;
};

// The system's own subsystems, for one run; the seams refer into the object.
class SystemSeams {
 public:
  virtual ~SystemSeams() = default;
  virtual LaunchSeams seams() = 0;
};
std::unique_ptr<SystemSeams> makeSystemSeams();

}  // namespace kestrimora
