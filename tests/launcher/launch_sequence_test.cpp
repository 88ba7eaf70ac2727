#include "launcher/launch_sequence.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <condition_variable>
#include <mutex>
#include <shared_mutex>
#include <thread>

#include "base/files.h"
#include "launcher/error_box.h"
#include "support/pattern.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using ::testing::ElementsAre;
using ::testing::ElementsAreArray;
using testing::TempDir;

// What the doubles should do; every field's default is the ordinary start.
struct Scenario {
  bool lockTaken = false;
  bool dataDirFails = false;
  bool logFails = false;
  bool eventFails = false;
  bool noBrowser = false;
  bool serveFails = false;
  bool profileFails = false;
  bool launchFails = false;
  bool online = false;
  bool updates = true;  // the release has a feed
  BrowserKind kind = BrowserKind::Chromium;
  // Window handles the search gives tick by tick; the browser ends after the last.
  std::vector<uintptr_t> windows{0};
  // How the waits before the searches end, one by one (then: due).
  std::vector<SearchWait> waits;
  std::chrono::milliseconds trackingPeriod{5};
  std::chrono::milliseconds firstSearchTakes{0};
  // The operation during which the system asks the launcher to end; empty: never.
  std::string endRequestedIn;
  // A running browser that took the address over walks the intro to the site
  // this long after the start; never when unset.
  std::optional<std::chrono::milliseconds> siteOpenedAfter;
  std::chrono::milliseconds handOverWait{50};
};

// Recording doubles for every operation the sequence drives.
class LaunchRecorder final : public PlatformSeam,
                             public InstanceSeam,
                             public BrowserSeam,
                             public SiteSeam,
                             public IntroSeam,
                             public UpdateSeam {
 public:
  explicit LaunchRecorder(Scenario scenario) : scenario_(std::move(scenario)) {}
  ~LaunchRecorder() override {
    if (walker_.joinable()) walker_.join();
  }

  LaunchSeams seams() {
    return {*this, *this, *this, *this, *this, *this, scenario_.trackingPeriod, scenario_.handOverWait};
  }

  InstanceLock onlyOne() override {
    record("onlyOne");
    if (scenario_.lockTaken) return InstanceLock::handedOver();
    return InstanceLock::held(std::make_unique<RecordedLock>(*this));
  }
  std::optional<std::string> createAppDataDir() override {
    record("createAppDataDir");
    if (scenario_.dataDirFails) return std::nullopt;
    return dir_.path();
  }
  std::string stateFile() override {
    record("stateFile");
    return dir_.file("running-window-v5.json");
  }
  void removeFile(const std::string& path) override {
    record("removeFile");
    EXPECT_EQ(path, dir_.file("running-window-v5.json"));
    logOpenAtB_ = log_ && log_->isOpen();
  }
  bool openLog(LauncherLog& log, const std::string& dir) override {
    record("openLog");
    log_ = &log;
    return !scenario_.logFails && log.open(dir);
  }
  std::unique_ptr<ActivationChannel> createActivationChannel() override {
    record("createEvent");
    if (scenario_.eventFails) return nullptr;
    return std::make_unique<RecordedChannel>(*this);
  }
  void activationListener(ActivationChannel& channel, CurrentWindow& current, const OneShotSignal& stop) override {
    EXPECT_NE(dynamic_cast<RecordedChannel*>(&channel), nullptr);
    listenerWoken_.wait();  // like the real listener: it sees the stop when woken
    EXPECT_TRUE(stop.raised());
    std::shared_lock lock(current.lock);
    listenerSaw_ = current.handle;
    record("listenerStopped");
  }
  Result<BrowserChoice> browserPath() override {
    record("browserPath");
    if (scenario_.noBrowser) return Result<BrowserChoice>::failure("none");
    return Result<BrowserChoice>::success({"/opt/b", scenario_.kind, "B"});
  }
  void startProbe() override { record("startProbe"); }
  bool internetAtLaunch() override {
    record("internetAtLaunch");
    return scenario_.online;
  }
  std::string resolveGatewayFresh(LauncherLog& log, const std::optional<std::vector<std::string>>& signedMirrors,
                                  const DoorSource&) override {
    record("resolveGatewayFresh");
    EXPECT_EQ(&log, log_);
    mirrorsGiven_ = signedMirrors;
    return "https://fresh.example/x";
  }
  std::string lastURL() override {
    record("lastURL");
    requestEndIn("lastURL");
    return "https://last.example/p?q=1";
  }
  Result<IntroServer> serveApp(LauncherLog&, const std::string& target, IntroWalk walk) override {
    record("serveApp");
    target_ = target;
    if (scenario_.serveFails) return Result<IntroServer>::failure("no port");
    // As the real server's, the walk's calls end when the server is closed.
    if (scenario_.siteOpenedAfter)
      walker_ = std::thread([this, walk, after = *scenario_.siteOpenedAfter] {
        std::unique_lock lock(walkMutex_);
        if (walkEnded_.wait_for(lock, after, [&] { return introClosed_; })) return;
        record("siteOpened");
        walk.siteOpened();
      });
    return Result<IntroServer>::success({"http://127.0.0.1:1/intro", [this] {
                                           record("closeIntro");
                                           {
                                             std::lock_guard lock(walkMutex_);
                                             introClosed_ = true;
                                           }
                                           walkEnded_.notify_all();
                                         }});
  }
  Result<std::string> persistentProfile(const std::string& dir) override {
    record("persistentProfile");
    EXPECT_EQ(dir, dir_.path());
    if (scenario_.profileFails) return Result<std::string>::failure("denied");
    return Result<std::string>::success(dir + "/BrowserProfile");
  }
  Result<BrowserProcess> launchBrowser(const BrowserChoice& choice, const std::string& url, const std::string&,
                                       bool online, LauncherLog&) override {
    record("launchBrowser");
    EXPECT_EQ(choice.kind, scenario_.kind);
    EXPECT_EQ(url, "http://127.0.0.1:1/intro");
    EXPECT_EQ(online, scenario_.online);
    if (scenario_.launchFails) return Result<BrowserProcess>::failure("missing");
    return Result<BrowserProcess>::success({4242, [this] { browserEnded_.wait(); },
                                            [this] {
                                              record("requestEnd");
                                              browserEnded_.raise();
                                            },
                                            nullptr});
  }
  void watchLastPage(PipeDuplex*, const std::string& introURL, const OneShotSignal& stop, LauncherLog&) override {
    EXPECT_EQ(introURL, "http://127.0.0.1:1/intro");
    stop.wait();
    record("watcherStopped");
  }
  SearchWait waitForSearch(const OneShotSignal& end, std::chrono::steady_clock::time_point deadline) override {
    if (end.waitUntil(deadline)) return SearchWait::Ended;
    std::lock_guard lock(mutex_);
    const size_t wait = waitsSeen_++;
    return wait < scenario_.waits.size() ? scenario_.waits[wait] : SearchWait::Due;
  }
  uintptr_t findAppWindow(uint32_t pid, BrowserKind kind) override {
    EXPECT_EQ(pid, 4242u);
    EXPECT_EQ(kind, scenario_.kind) << "the windows of the browser started";
    const auto started = std::chrono::steady_clock::now();
    if (ticks_ == 0) std::this_thread::sleep_for(scenario_.firstSearchTakes);
    std::lock_guard lock(mutex_);
    searches_.push_back({started, std::chrono::steady_clock::now()});
    if (ticks_ == 2) requestEndIn("findAppWindow");
    const uintptr_t found = scenario_.windows[std::min(ticks_, scenario_.windows.size() - 1)];
    if (++ticks_ >= scenario_.windows.size()) browserEnded_.raise();
    return found;
  }
  void writeWindowState(uintptr_t handle) override {
    std::lock_guard lock(mutex_);
    written_.push_back(handle);
  }
  bool enabled() override { return scenario_.updates; }
  void noteInstalledUpdate(LauncherLog& log) override {
    record("noteInstalledUpdate");
    EXPECT_EQ(&log, log_);
  }
  std::optional<std::vector<std::string>> gatewayMirrors(LauncherLog&) override {
    record("gatewayMirrors");
    return std::vector<std::string>{"https://mirror.example/open"};
  }
  void check(LauncherLog&, const OneShotSignal& stop) override {
    stop.wait();
    record("updateCheckStopped");
  }
  void applyPending(LauncherLog& log) override {
    record("applyPending");
    logOpenAtApply_ = log.isOpen();
  }
  void message(const std::string& text, const OneShotSignal&) override { record("message:" + text); }
  std::unique_ptr<TerminationWatch> watchTermination(std::function<void()> onRequest) override {
    endRequest_ = std::move(onRequest);
    return nullptr;
  }

  std::vector<std::string> calls() {
    std::lock_guard lock(mutex_);
    return calls_;
  }
  std::vector<uintptr_t> written() {
    std::lock_guard lock(mutex_);
    return written_;
  }
  std::string logText() { return readWholeFile(dir_.file("launcher.log")).value_or(""); }
  bool logOpenAtD_ = false;  // when the activation channel was closed (clean-up D)
  bool logOpenAtB_ = false;  // when the state file was removed last (clean-up B)
  bool logOpenAtApply_ = false;
  std::optional<std::vector<std::string>> mirrorsGiven_;
  const std::string& target() const { return target_; }
  uintptr_t listenerSaw() const { return listenerSaw_; }
  struct Search {
    std::chrono::steady_clock::time_point started, ended;
  };
  std::vector<Search> searches() {
    std::lock_guard lock(mutex_);
    return searches_;
  }

 private:
  void requestEndIn(const std::string& operation) {
    if (scenario_.endRequestedIn == operation) endRequest_();
  }
  void record(const std::string& call) {
    std::lock_guard lock(mutex_);
    calls_.push_back(call);
  }

  // The lock records its release (clean-up A).
  class RecordedLock final : public HeldLock {
   public:
    explicit RecordedLock(LaunchRecorder& recorder) : recorder_(recorder) {}
    ~RecordedLock() override { recorder_.record("release"); }

   private:
    LaunchRecorder& recorder_;
  };

  // The channel records its wake-up (clean-up E) and its closing (clean-up D).
  class RecordedChannel final : public ActivationChannel {
   public:
    explicit RecordedChannel(LaunchRecorder& recorder) : recorder_(recorder) {}
    ~RecordedChannel() override {
      recorder_.record("closeHandle");
      recorder_.logOpenAtD_ = recorder_.log_ && recorder_.log_->isOpen();
    }
    bool waitForRequest(std::chrono::milliseconds) override { return false; }
    void wake() override {
      recorder_.record("wakeListener");
      recorder_.listenerWoken_.raise();
    }

   private:
    LaunchRecorder& recorder_;
  };

  Scenario scenario_;
  TempDir dir_;
  LauncherLog* log_ = nullptr;  // the sequence's own
  std::string target_;
  OneShotSignal browserEnded_;
  std::thread walker_;
  std::mutex walkMutex_;
  std::condition_variable walkEnded_;
  bool introClosed_ = false;
  std::function<void()> endRequest_;
  OneShotSignal listenerWoken_;
  std::mutex mutex_;
  std::vector<std::string> calls_;
  std::vector<uintptr_t> written_;
  std::vector<Search> searches_;
  uintptr_t listenerSaw_ = 0;
  size_t ticks_ = 0;
  size_t waitsSeen_ = 0;
};

std::vector<std::string> run(LaunchRecorder& recorder) {
  runLaunchSequence(recorder.seams());
  return recorder.calls();
}

// The probe starts once the lock is held: a second start makes no connections.
const std::vector<std::string> kUpToBrowser{"onlyOne",    "startProbe", "createAppDataDir",    "stateFile",
                                            "removeFile", "openLog",    "noteInstalledUpdate", "createEvent",
                                            "browserPath"};

bool called(const std::vector<std::string>& calls, const std::string& name) {
  return std::find(calls.begin(), calls.end(), name) != calls.end();
}

std::vector<std::string> concat(std::vector<std::string> a, const std::vector<std::string>& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Clean-ups E, D, B, A (C is shown through the log: see below), then a waiting
// update's setup, with the log open again.
const std::vector<std::string> kFromE{"wakeListener", "listenerStopped", "closeHandle", "removeFile",
                                      "release",      "openLog",         "applyPending"};

TEST(LaunchSequence, EveryWayOutRunsExactlyItsCleanupsInReverse) {
  struct Case {
    const char* name;
    Scenario scenario;
    std::vector<std::string> expected;
  };
  const auto failingAt = [](auto field) {
    Scenario s;
    s.*field = true;
    return s;
  };
  const std::vector<std::string> toServe = concat(kUpToBrowser, {"internetAtLaunch", "lastURL", "serveApp"});
  const Case cases[] = {
      {"another copy runs", failingAt(&Scenario::lockTaken), {"onlyOne"}},
      {"data folder",
       failingAt(&Scenario::dataDirFails),
       {"onlyOne", "startProbe", "createAppDataDir", std::string("message:") + kDataFolderText, "release"}},
      {"no browser", failingAt(&Scenario::noBrowser),
       concat(concat(kUpToBrowser, {std::string("message:") + kMissingBrowserText}), kFromE)},
      {"intro server", failingAt(&Scenario::serveFails),
       concat(concat(toServe, {std::string("message:") + kIntroServerText}), kFromE)},
      {"profile", failingAt(&Scenario::profileFails),
       concat(concat(toServe, {"persistentProfile", std::string("message:") + kProfileFolderText, "closeIntro"}),
              kFromE)},
      {"browser start", failingAt(&Scenario::launchFails),
       concat(concat(toServe,
                     {"persistentProfile", "launchBrowser", std::string("message:") + kBrowserStartText, "closeIntro"}),
              kFromE)},
      {"browser ended", Scenario{},
       concat(concat(toServe, {"persistentProfile", "launchBrowser", "watcherStopped", "closeIntro"}), kFromE)},
  };
  // A release without a feed, the same ways out without a trace of updates:
  // no note at the start, no log reopened for a setup after the lock.
  const auto withoutUpdates = [](std::vector<std::string> calls) {
    std::erase(calls, "noteInstalledUpdate");
    const auto released = std::find(calls.rbegin(), calls.rend(), "release");
    if (released != calls.rend()) calls.erase(released.base(), calls.end());
    return calls;
  };
  for (const bool updates : {true, false}) {
    for (const Case& c : cases) {
      const std::string name = std::string(c.name) + (updates ? "" : ", no feed");
      Scenario scenario = c.scenario;
      scenario.updates = updates;
      LaunchRecorder recorder(scenario);
      EXPECT_THAT(run(recorder), ElementsAreArray(updates ? c.expected : withoutUpdates(c.expected))) << name;
      const std::string log = recorder.logText();
      if (c.scenario.lockTaken || c.scenario.dataDirFails) {
        EXPECT_EQ(log, "") << name;
        continue;
      }
      // The log is closed between D and B.
      EXPECT_TRUE(recorder.logOpenAtD_) << name;
      EXPECT_FALSE(recorder.logOpenAtB_) << name;
      EXPECT_EQ(log.find("launcher exiting") != std::string::npos, called(c.expected, "watcherStopped")) << name;
    }
  }
}

TEST(LaunchSequence, NormalRunLogsItsLinesInOrder) {
  LaunchRecorder recorder(Scenario{});
  run(recorder);
  const std::string ts = testing::kLogTime;
  EXPECT_TRUE(testing::matchesWhole(
      recorder.logText(),
      "start v11 fresh-gateway-redirect" + ts +
          "start v11, initial_network_connected=false, startup_target=https://last\\.example/p\\?q=1\n"
          "launcher exiting" +
          ts))
      << recorder.logText();
}

TEST(LaunchSequence, OnlineStartResolvesTheGatewayAndChecksForAnUpdateWhileTheBrowserRuns) {
  Scenario online;
  online.online = true;
  LaunchRecorder recorder(online);
  const auto calls = run(recorder);
  const auto launched = std::find(calls.begin(), calls.end(), "launchBrowser");
  ASSERT_NE(launched, calls.end());
  // The check ran beside the browser and was stopped with the session, before
  // the rest of the clean-ups; the setup's turn comes after the lock's release.
  EXPECT_THAT(std::vector<std::string>(launched + 1, calls.end()),
              ElementsAreArray(concat({"updateCheckStopped", "watcherStopped", "closeIntro"}, kFromE)));
  EXPECT_TRUE(recorder.logOpenAtApply_);
  EXPECT_TRUE(called(calls, "resolveGatewayFresh"));
  // The signed mirrors are read just before the gateway is asked, and handed to it.
  EXPECT_EQ(*std::next(std::find(calls.begin(), calls.end(), "gatewayMirrors")), "resolveGatewayFresh");
  EXPECT_EQ(recorder.mirrorsGiven_, std::vector<std::string>{"https://mirror.example/open"});
  EXPECT_FALSE(called(calls, "lastURL"));
  EXPECT_EQ(recorder.target(), "https://fresh.example/x");
  EXPECT_NE(recorder.logText().find("initial_network_connected=true, startup_target=https://fresh.example/x\n"),
            std::string::npos);
}

// A release without a feed runs as if updates did not exist: no note, no
// check, no log reopened at the end.
TEST(LaunchSequence, WithoutUpdatesNothingOfThemRuns) {
  Scenario noFeed;
  noFeed.online = true;
  noFeed.updates = false;
  LaunchRecorder recorder(noFeed);
  const auto calls = run(recorder);
  for (const char* absent : {"noteInstalledUpdate", "gatewayMirrors", "updateCheckStopped", "applyPending"})
    EXPECT_FALSE(called(calls, absent)) << absent;
  EXPECT_TRUE(called(calls, "resolveGatewayFresh"));
  EXPECT_EQ(recorder.mirrorsGiven_, std::nullopt) << "the built-in mirrors stand";
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "openLog"), 1);
  EXPECT_EQ(calls.back(), "release");
}

TEST(LaunchSequence, StateIsWrittenOncePerNewWindowHandle) {
  Scenario s;
  s.windows = {0, 0, 5, 5, 0, 5, 7, 7, 7};
  LaunchRecorder recorder(s);
  run(recorder);
  EXPECT_THAT(recorder.written(), ElementsAre(5u, 7u));
  EXPECT_EQ(recorder.listenerSaw(), 7u) << "the listener reads the loop's window";
}

// A window found stands while the window system reports no change; until one
// is found, every period searches.
TEST(LaunchSequence, AQuietWindowSystemSparesTheSearchOnceTheWindowIsFound) {
  using enum SearchWait;
  Scenario s;
  s.windows = {0, 5, 5, 6};
  s.waits = {Quiet, Due, Quiet, Quiet, Due, Due};
  // Periods long enough that no search overruns one on a busy machine (an
  // overrun is followed by a late pass, a search of its own).
  s.trackingPeriod = std::chrono::milliseconds(100);
  LaunchRecorder recorder(s);
  run(recorder);
  EXPECT_EQ(recorder.searches().size(), 4u) << "the two quiet periods after the window was found searched nothing";
  EXPECT_THAT(recorder.written(), ElementsAre(5u, 6u));
}

// A search that overruns two ticks is followed by one late pass at once, and
// then by the normal schedule, not by a second pass back to back.
TEST(LaunchSequence, ASlowSearchIsFollowedByOneLatePassOnly) {
  using std::chrono::milliseconds;
  Scenario s;
  s.windows = {0, 0, 0, 0};
  s.trackingPeriod = milliseconds(100);
  s.firstSearchTakes = milliseconds(220);
  LaunchRecorder recorder(s);
  run(recorder);
  const auto searches = recorder.searches();
  ASSERT_EQ(searches.size(), 4u);
  EXPECT_LT(searches[1].started - searches[0].ended, milliseconds(40)) << "the held tick comes at once";
  EXPECT_GT(searches[2].started - searches[1].ended, milliseconds(40)) << "then the next tick of the schedule";
}

TEST(LaunchSequence, BrowserEndingBeforeAnyWindowWritesNoState) {
  LaunchRecorder recorder(Scenario{});
  const auto calls = run(recorder);
  EXPECT_TRUE(recorder.written().empty());
  EXPECT_EQ(std::count(calls.begin(), calls.end(), "removeFile"), 2);
  EXPECT_NE(recorder.logText().find("launcher exiting"), std::string::npos);
}

TEST(LaunchSequence, OnlyChromiumKindGetsAWatcher) {
  for (BrowserKind kind : {BrowserKind::Firefox, BrowserKind::Generic}) {
    Scenario s;
    s.kind = kind;
    LaunchRecorder recorder(s);
    const auto calls = run(recorder);
    EXPECT_FALSE(called(calls, "watcherStopped")) << kindName(kind);
    EXPECT_NE(recorder.logText().find("launcher exiting"), std::string::npos) << kindName(kind);
  }
}

// A default browser that already runs takes the intro address over, and the
// process started ends before the intro has gone on to the site: the intro
// server stays until the running browser has walked it to the site, or the
// wait is over. A browser whose walk came before its process ended, or of
// another kind, ends the session as it ends.
TEST(LaunchSequence, ADefaultBrowserThatHandsOverIsGivenTheIntroUntilItOpensTheSite) {
  using std::chrono::milliseconds;
  struct Case {
    const char* name;
    BrowserKind kind;
    size_t browserTicks;  // searches before the started process ends, 5 ms apart
    std::optional<milliseconds> siteOpenedAfter;
    milliseconds handOverWait;
    bool closedAfterSiteOpened;
    milliseconds atLeast;
  };
  const Case cases[] = {
      {"handed over, site opened", BrowserKind::Generic, 1, milliseconds(300), milliseconds(20000), true,
       milliseconds(300)},
      {"handed over, never walked", BrowserKind::Generic, 1, std::nullopt, milliseconds(400), false, milliseconds(400)},
      {"walked to the site before the started process ended", BrowserKind::Generic, 60, milliseconds(30),
       milliseconds(20000), true, milliseconds(0)},
      {"another kind", BrowserKind::Firefox, 1, milliseconds(3000), milliseconds(20000), false, milliseconds(0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Scenario s;
    s.kind = c.kind;
    s.windows = std::vector<uintptr_t>(c.browserTicks, 0);
    s.siteOpenedAfter = c.siteOpenedAfter;
    s.handOverWait = c.handOverWait;
    LaunchRecorder recorder(s);
    const auto started = std::chrono::steady_clock::now();
    const auto calls = run(recorder);
    const auto took = std::chrono::steady_clock::now() - started;
    const auto closed = std::find(calls.begin(), calls.end(), "closeIntro");
    ASSERT_NE(closed, calls.end());
    EXPECT_EQ(std::find(calls.begin(), closed, "siteOpened") != closed, c.closedAfterSiteOpened);
    EXPECT_GE(took, c.atLeast);
    EXPECT_LT(took, milliseconds(2500)) << "no wait beyond the walk";
    EXPECT_NE(recorder.logText().find("launcher exiting"), std::string::npos);
  }
}

// Asked to end while tracking, the launcher asks the browser to end and leaves
// as when the browser ends by itself; asked before the browser was started, it
// starts none.
TEST(LaunchSequence, AnEndRequestEndsTheSessionCleanly) {
  Scenario tracking;
  tracking.windows = std::vector<uintptr_t>(1000, 0);
  tracking.endRequestedIn = "findAppWindow";
  LaunchRecorder whileTracking(tracking);
  const auto calls = run(whileTracking);
  const auto asked = std::find(calls.begin(), calls.end(), "requestEnd");
  ASSERT_NE(asked, calls.end());
  EXPECT_THAT(std::vector<std::string>(asked, calls.end()),
              ElementsAreArray(concat({"requestEnd", "watcherStopped", "closeIntro"}, kFromE)));
  EXPECT_NE(whileTracking.logText().find("launcher exiting"), std::string::npos);

  Scenario starting;
  starting.endRequestedIn = "lastURL";
  LaunchRecorder whileStarting(starting);
  EXPECT_THAT(run(whileStarting),
              ElementsAreArray(concat(
                  concat(kUpToBrowser, {"internetAtLaunch", "lastURL", "serveApp", "persistentProfile", "closeIntro"}),
                  kFromE)));
  EXPECT_EQ(whileStarting.logText().find("launcher exiting"), std::string::npos);
}

TEST(LaunchSequence, RunsWithoutLogOrEvent) {
  Scenario s;
  s.logFails = true;
  s.eventFails = true;
  LaunchRecorder recorder(s);
  const auto calls = run(recorder);
  for (const char* absent : {"wakeListener", "listenerStopped", "closeHandle"})
    EXPECT_FALSE(called(calls, absent)) << absent;
  EXPECT_TRUE(called(calls, "launchBrowser"));
  EXPECT_EQ(calls.back(), "applyPending");
  EXPECT_EQ(recorder.logText(), "");
}

}  // namespace
}  // namespace kestrimora
