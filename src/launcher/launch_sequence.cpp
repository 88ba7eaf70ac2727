#include "launcher/launch_sequence.h"

#include <mutex>
#include <thread>
#include <vector>

#include "base/fixed_rate_ticker.h"
#include "launcher/error_box.h"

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
  std::string stateFile;
  LogPtr log;
  uintptr_t activationEvent = 0;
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
  std::thread exitWaiter;
};

void joinIfRunning(std::thread& thread) {
  if (thread.joinable()) thread.join();
}

// Follows the browser's app window until the browser process ends: every period
// the window is searched for, and a new handle is published under the write lock
// together with the state file.
void trackAppWindow(const LaunchOps& ops, LaunchState& state) {
  const auto pass = [&] {
    const uintptr_t found = ops.findAppWindow(state.process.pid);
    if (found == 0) return;
    std::unique_lock lock(state.currentWindow.lock);
    if (found != state.currentWindow.handle) {
      state.currentWindow.handle = found;
      ops.writeWindowState(found);
    }
  };
  FixedRateTicker ticker(ops.trackingPeriod);
  while (!state.browserExit.waitUntil(ticker.nextTick())) {
    pass();
    ticker.taken();
  }
}

void launch(const LaunchOps& ops, LaunchState& state, CleanupStack& cleanups) {
  InstanceLock instance = ops.onlyOne();
  if (!instance.proceed) return;
  cleanups.add(instance.release);

  const auto dir = ops.createAppDataDir();
  if (!dir) return ops.message(kDataFolderText);

  state.stateFile = ops.stateFile();
  ops.removeFile(state.stateFile);
  cleanups.add([&] { ops.removeFile(state.stateFile); });

  state.log = ops.openLog(*dir);
  if (state.log) {
    cleanups.add([&] { state.log->close(); });
    state.log->event("start v11 fresh-gateway-redirect");
  }

  state.activationEvent = ops.createActivationEvent();
  if (state.activationEvent) cleanups.add([&] { ops.closeHandle(state.activationEvent); });

  // The listener is woken and joined before its event handle is closed, so no
  // wait is left running on a closed handle and the exit is not held up.
  cleanups.add([&] {
    state.shutdown.raise();
    if (state.listener.joinable()) ops.wakeActivationListener(state.activationEvent);
    joinIfRunning(state.listener);
  });
  if (state.activationEvent)
    state.listener =
        std::thread([&] { ops.activationListener(state.activationEvent, state.currentWindow, state.shutdown); });

  auto browser = ops.browserPath();
  if (!browser) return ops.message(kMissingBrowserText);
  state.browser = browser.value();

  const bool online = ops.internetAtLaunch();
  state.target = online ? ops.resolveGatewayFresh(state.log) : ops.lastURL();
  if (state.log)
    state.log->formatted("start v11, initial_network_connected=%t, startup_target=%s\n", {online, state.target});

  auto intro = ops.serveApp(state.log, state.target);
  if (!intro) return ops.message(kIntroServerText);
  state.intro = intro.value();
  cleanups.add([&] { state.intro.close(); });

  auto profile = ops.persistentProfile(*dir);
  if (!profile) return ops.message(kProfileFolderText);
  state.profile = profile.value();

  auto process = ops.launchBrowser(state.browser, state.intro.url, state.profile, online, state.log);
  if (!process) return ops.message(kBrowserStartText);
  state.process = process.value();

  cleanups.add([&] {
    state.watcherStop.raise();
    joinIfRunning(state.watcher);
  });
  if (state.browser.kind == "chromium")
    state.watcher = std::thread([&] { ops.watchLastPage(state.profile, state.watcherStop, state.log); });

  state.exitWaiter = std::thread([&] {
    state.process.waitForExit();
    state.browserExit.raise();
  });

  trackAppWindow(ops, state);
  state.exitWaiter.join();  // it has raised the exit signal, so it is done
  if (state.log) state.log->event("launcher exiting");
}

}  // namespace

void runLaunchSequence(const LaunchOps& ops) {
  LaunchState state;
  CleanupStack cleanups;
  launch(ops, state, cleanups);
}

}  // namespace kestrimora
