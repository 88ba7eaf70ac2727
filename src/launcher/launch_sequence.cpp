#include "launcher/launch_sequence.h"

#include <atomic>
#include <mutex>
#include <thread>
#include <vector>

#include "base/fixed_rate_ticker.h"
#include "base/thread_name.h"
#include "launcher/error_box.h"
#include "launcher/termination.h"

namespace kestrimora {
namespace {

// Releases registered as resources are acquired; on every way out they run in
// reverse order of registration, and only those registered so far.
class CleanupStack {
 public:
  CleanupStack() = default;
  CleanupStack(const CleanupStack&) = delete;
  CleanupStack& operator=(const CleanupStack&) = delete;
  ~CleanupStack() {
    for (auto it = actions_.rbegin(); it != actions_.rend(); ++it) (*it)();
  }
  void add(std::function<void()> action) { actions_.push_back(std::move(action)); }

 private:
  std::vector<std::function<void()>> actions_;
};

// Everything the sequence owns. It is declared before the clean-up stack so that
// it outlives every registered release.
struct LaunchState {
  InstanceLock lock = InstanceLock::handedOver();  // until onlyOne() says otherwise
  std::unique_ptr<TerminationWatch> termination;
  OneShotSignal endRequested;  // the system asked the launcher to end
  OneShotSignal sessionEnd;    // the browser ended, or an end was requested
  std::string dataDir;         // set once the folder exists
  std::string stateFile;
  LauncherLog log;
  std::unique_ptr<ActivationChannel> activation;
  CurrentWindow currentWindow;
  OneShotSignal shutdown;
  std::thread listener;
  BrowserChoice browser;
  std::string target;
  IntroServer intro;
  std::string profile;
  BrowserProcess process;
  OneShotSignal watcherStop;
  std::thread watcher;
  OneShotSignal browserExit;
  OneShotSignal handOverEnd;  // the intro walked to the site, or an end requested
  std::thread exitWaiter;
  OneShotSignal updateStop;
  std::thread updater;
};

void joinIfRunning(std::thread& thread) {
  if (thread.joinable()) thread.join();
}

// Follows the browser's app window until the browser process ends: every period
// the window is searched for (unless the window system reported no change since
// the window was found), and a new handle is published under the write lock
// together with the state file.
void trackAppWindow(const LaunchSeams& seams, LaunchState& state) {
  // Only this thread writes the handle: a pass that finds the published one
  // again takes no lock.
  uintptr_t published = 0;
  const auto pass = [&] {
    const uintptr_t found = seams.instance.findAppWindow(state.process.pid, state.browser.kind);
    if (found == 0 || found == published) return;
    std::unique_lock lock(state.currentWindow.lock);
    state.currentWindow.handle = published = found;
    seams.instance.writeWindowState(found);
  };
  // A pass that fails (the window system's answers, out of memory) is skipped;
  // the next one asks again.
  const auto guardedPass = [&] {
    try {
      pass();
    } catch (const std::exception&) {
    }
  };
  FixedRateTicker ticker(seams.trackingPeriod);
  for (;;) {
    const SearchWait wait = seams.instance.waitForSearch(state.sessionEnd, ticker.nextTick());
    if (wait == SearchWait::Ended) break;
    // A window found stands until the window system reports a change; until
    // one is found, every period searches.
    if (wait == SearchWait::Due || published == 0) guardedPass();
    ticker.taken();
  }
}

void launch(const LaunchSeams& seams, LaunchState& state, CleanupStack& cleanups) {
  PlatformSeam& platform = seams.platform;
  InstanceSeam& instance = seams.instance;
  state.lock = instance.onlyOne();
  if (!state.lock.proceed()) return;
  cleanups.add([&] { state.lock.release(); });
  state.termination = platform.watchTermination([&] {
    state.endRequested.raise();
    state.handOverEnd.raise();
    state.sessionEnd.raise();
  });
  cleanups.add([&] { state.termination.reset(); });
  seams.site.startProbe();  // its dials run while the folder, log and listener are set up

  const auto dir = platform.createAppDataDir();
  if (!dir) return platform.message(kDataFolderText, state.endRequested);
  state.dataDir = *dir;

  state.stateFile = instance.stateFile();
  platform.removeFile(state.stateFile);
  cleanups.add([&] { platform.removeFile(state.stateFile); });

  if (platform.openLog(state.log, *dir)) {
    cleanups.add([&] { state.log.close(); });
    state.log.started();
  }
  if (seams.update.enabled()) seams.update.noteInstalledUpdate(state.log);

  state.activation = instance.createActivationChannel();
  if (state.activation) cleanups.add([&] { state.activation.reset(); });

  // The listener is woken and joined before its channel is closed, so no wait
  // is left running on a closed handle and the exit is not held up.
  cleanups.add([&] {
    state.shutdown.raise();
    if (state.listener.joinable()) state.activation->wake();
    joinIfRunning(state.listener);
  });
  if (state.activation)
    state.listener = std::thread([&] {
      nameThisThread("activation");
      instance.activationListener(*state.activation, state.currentWindow, state.shutdown);
    });

  auto browser = seams.browser.browserPath();
  if (!browser) return platform.message(kMissingBrowserText, state.endRequested);
  state.browser = browser.value();

  const bool online = seams.site.internetAtLaunch();
  if (online) {
    const bool updates = seams.update.enabled();
    const auto signedMirrors = updates ? seams.update.gatewayMirrors(state.log) : std::nullopt;
    state.target =
        seams.site.resolveGatewayFresh(state.log, signedMirrors, updates ? seams.update.listDoors(state.log) : nullptr);
  } else {
    state.target = seams.site.lastURL();
  }
  state.log.startTarget(online, state.target);

  IntroWalk walk{[&] { state.handOverEnd.raise(); }};
  auto intro = seams.intro.serveApp(state.log, state.target, std::move(walk));
  if (!intro) return platform.message(kIntroServerText, state.endRequested);
  state.intro = intro.value();
  cleanups.add([&] { state.intro.close(); });

  auto profile = seams.browser.persistentProfile(*dir);
  if (!profile) return platform.message(kProfileFolderText, state.endRequested);
  state.profile = profile.value();

  if (state.endRequested.raised()) return;  // asked to end before the browser was started
  auto process = seams.browser.launchBrowser(state.browser, state.intro.url, state.profile, online, state.log);
  if (!process) return platform.message(kBrowserStartText, state.endRequested);
  state.process = process.value();

  cleanups.add([&] {
    state.watcherStop.raise();
    joinIfRunning(state.watcher);
  });
  if (state.browser.kind == BrowserKind::Chromium)
    state.watcher = std::thread([&] {
      nameThisThread("page-watcher");
      seams.site.watchLastPage(state.process.devtools.get(), state.intro.url, state.watcherStop, state.log);
    });

  // The update check never holds up the splash or the site: it begins once the
  // browser runs, and a session's end stops it.
  cleanups.add([&] {
    state.updateStop.raise();
    joinIfRunning(state.updater);
  });
  if (online && seams.update.enabled())
    state.updater = std::thread([&] {
      nameThisThread("update-check");
      seams.update.check(state.log, state.updateStop);
    });

  state.exitWaiter = std::thread([&] {
    nameThisThread("exit-waiter");
    state.process.waitForExit();
    // A default browser that already runs takes the address over, and the
    // process started ends at once, before the intro has gone on to the site
    // (the running browser may have fetched it already, or not yet). The
    // intro server then stays, with the lock, until the running browser's tab
    // has walked the intro to the site, or the wait is over.
    if (state.browser.kind == BrowserKind::Generic && !state.handOverEnd.raised())
      state.handOverEnd.waitFor(seams.handOverWait);
    state.browserExit.raise();
    state.sessionEnd.raise();
  });

  trackAppWindow(seams, state);
  // Asked to end: the browser is asked too, and the session ends with it.
  if (!state.browserExit.raised() && state.process.requestEnd) state.process.requestEnd();
  state.exitWaiter.join();
  state.log.exiting();
}

}  // namespace

void runLaunchSequence(const LaunchSeams& seams) {
  LaunchState state;
  {
    CleanupStack cleanups;
    launch(seams, state, cleanups);
  }
  // Every clean-up has run, the instance lock's release last: only now may a
  // setup replace the program. A second start that handed over never gets here
  // with a data folder.
  if (state.dataDir.empty() || !seams.update.enabled()) return;
  seams.platform.openLog(state.log, state.dataDir);
  seams.update.applyPending(state.log);
  state.log.close();
}

void runLaunchSequence() {
  holdTerminationSignals();  // before any thread starts, so that every thread inherits it
  const auto system = makeSystemSeams();
  runLaunchSequence(system->seams());
}

}  // namespace kestrimora
