#include "site/page_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "site/last_visited.h"
#include "support/pipe_browser.h"
#include "support/temp_dir.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::appWindowShowing;
using testing::DevToolsCommand;
using testing::PipeBrowser;
using testing::ScopedEnv;
using testing::targetsReply;
using testing::TempDir;

const WatcherSettings kQuick{400ms, 50ms, 150ms, 1 << 20};
const char* const kDiagnostic = "diagnostic: Chrome DevTools discovery unavailable\n";
// Where the app window was opened.
const std::string kIntro = "http://127.0.0.1:5/intro?token=x";

TEST(TargetList, DecodingRules) {
  const auto entries = decodeTargetList(
      R"({"targetInfos":[{"TYPE":"page","Url":"https://a.example/","title":"A","targetId":"T1","x":1},null,{}]})");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Type, "page");
  EXPECT_EQ((*entries)[0].URL, "https://a.example/");
  EXPECT_EQ((*entries)[0].Title, "A");
  EXPECT_EQ((*entries)[0].TargetID, "T1");
  const auto info = decodeTargetInfo(R"({"targetInfo":{"targetId":"T","url":"https://b.example/"}})");
  ASSERT_TRUE(info);
  EXPECT_EQ(info->URL, "https://b.example/");
  // Names and values are read as JSON writes them; a repeated member counts with its last value.
  const auto written = decodeTargetInfo(
      R"( {"x":[{"targetInfo":1}], "targetInfo" : {"u\u0072l":"https:\/\/c.example\/\u00e9","URL":null,)"
      R"("type":"x","TYPE":"page"}} )");
  ASSERT_TRUE(written);
  EXPECT_EQ(written->URL, "https://c.example/\xC3\xA9");
  EXPECT_EQ(written->Type, "page");
  EXPECT_FALSE(decodeTargetInfo(R"({"targetInfo":{"url":"a"},"targetInfo":null})"));
  for (const char* bad :
       {"null", "{}", "", "not JSON", R"({"targetInfo":null})", R"({"targetInfo":[]})", R"({"targetInfo":{"url":1}})",
        R"({"targetInfo":{"url":"a"}} x)", R"({"targetInfo":{"url":"a})", R"({"targetInfo":{"url":"a"},})"})
    EXPECT_FALSE(decodeTargetInfo(bad)) << bad;
  EXPECT_TRUE(decodeTargetList(R"({"targetInfos":null})")->empty());
  EXPECT_TRUE(decodeTargetList(R"({"targetInfos":[{"url":null}]})"));
  for (const char* bad : {"null", "{}", "[]", R"({"targetInfos":{}})", R"({"targetInfos":[1]})",
                          R"({"targetInfos":[{"url":5}]})", R"({"targetInfos":[{"type":["page"]}]})"})
    EXPECT_FALSE(decodeTargetList(bad)) << bad;
}

// The watcher on the launcher's end of a real pipe pair, a scripted browser on
// the other.
class Watcher : public ::testing::Test {
 protected:
  Watcher() { createPrivateDirectories(joinPath(root_.path(), "Kestrimora")); }

  void browser(PipeBrowser::Answer answer) {
    browser_ = std::make_unique<PipeBrowser>(std::move(pipes_.child), std::move(answer));
  }
  // Watches until `until` holds, the watcher ends by itself, or time is up;
  // gives how long the watcher took to end after the stop (zero when it had
  // ended by itself).
  std::chrono::milliseconds watch(const std::function<bool()>& until, std::chrono::milliseconds limit = 3s,
                                  const WatcherSettings& settings = kQuick, bool withPipe = true) {
    OneShotSignal stop;
    std::atomic<bool> ended{false};
    std::thread watcher([&] {
      watchLastPage(withPipe ? pipes_.launcher.get() : nullptr, kIntro, stop, log_, settings);
      ended = true;
    });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!until() && !ended && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
    endedByItself_ = ended;
    const auto stopped = std::chrono::steady_clock::now();
    stop.raise();
    watcher.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
  }
  int commands() const { return browser_ ? browser_->commands() : 0; }
  std::string stored() { return readWholeFile(lastURLFile()).value_or(""); }
  std::string logText() { return readWholeFile(root_.file("launcher.log")).value_or(""); }
  void SetUp() override { ASSERT_TRUE(log_.open(root_.path())); }
  void TearDown() override {
    pipes_.launcher.reset();  // first, so a browser stuck writing to it gives up
    browser_.reset();
  }

  TempDir root_;
  ScopedEnv env_{"LOCALAPPDATA", root_.path()};
  LauncherLog log_;
  ChildPipes pipes_ = *ChildPipes::create();
  std::unique_ptr<PipeBrowser> browser_;
  bool endedByItself_ = false;
};

// Only the app window's page is stored: popups and other targets of the site,
// listed before it, are never taken for it, and once found it is asked about
// alone.
TEST_F(Watcher, StoresTheAppWindowsPageAndNoOtherTarget) {
  const std::string others = R"({"targetId":"pop","type":"page","url":"https://evil.example/s/chainpop.html?n=4"},)"
                             R"({"targetId":"sw","type":"service_worker","url":"https://sw.example/"},)"
                             R"({"targetId":"tab","type":"page","url":"chrome://newtab/"},)";
  const auto app = appWindowShowing(kIntro, "https://site.example/first", others);
  std::mutex mutex;
  std::vector<std::string> methods;
  // An event and a stray reply come ahead of each answer, and are passed over.
  browser([&](const DevToolsCommand& command) {
    {
      std::lock_guard lock(mutex);
      methods.push_back(command.method + " " + command.targetId);
    }
    return std::string(R"({"method":"Target.targetCreated","params":{}})") + '\0' +
           testing::targetsReply(command.id + 1000, "[]") + app(command);
  });
  watch([&] { return commands() >= 4; });
  EXPECT_EQ(stored(), "https://site.example/first\n");
  EXPECT_EQ(logText(), "");
  std::lock_guard lock(mutex);
  ASSERT_GE(methods.size(), 2u);
  EXPECT_EQ(methods[0], "Target.getTargets ");
  for (size_t i = 1; i < methods.size(); ++i) EXPECT_EQ(methods[i], "Target.getTargetInfo app") << i;
}

// The app window is followed across its navigations, whatever else the browser
// lists (workers with names of hundreds of kilobytes included); a page of no
// site, or the local machine's, is not stored.
TEST_F(Watcher, FollowsTheAppWindowAcrossItsNavigations) {
  std::mutex mutex;
  std::string page = "https://site.example/a";
  std::string huge;
  for (int i = 0; i < 3; ++i)
    huge += R"({"targetId":"w)" + std::to_string(i) + R"(","type":"shared_worker","title":")" +
            std::string(400000, 'n') + R"(","url":"https://site.example/w.js"},)";
  int lists = 0;
  browser([&](const DevToolsCommand& command) {
    std::lock_guard lock(mutex);
    if (command.method == "Target.getTargets" && lists++ > 0) return appWindowShowing(kIntro, page, huge)(command);
    return appWindowShowing(kIntro, page)(command);
  });
  const auto showing = [&](const std::string& next) {
    std::lock_guard lock(mutex);
    page = next;
  };
  // One watcher throughout: the app window moves on as each step is seen.
  const std::vector<std::string> steps{"https://site.example/b?x=1", "chrome://settings/",
                                       "http://localhost.:8081/login"};
  size_t step = 0;
  int mark = 0;
  std::vector<std::string> seen;
  watch(
      [&] {
        const std::string now = stored();
        const bool moved = step == 0   ? now == "https://site.example/a\n"
                           : step == 1 ? now == steps[0] + "\n"
                                       : commands() >= mark + 3;  // a page of no site: a few polls go by
        if (!moved) return false;
        seen.push_back(now);
        if (step == steps.size()) return true;
        showing(steps[step++]);
        mark = commands();
        return false;
      },
      5s);
  EXPECT_EQ(seen, (std::vector<std::string>{"https://site.example/a\n", "https://site.example/b?x=1\n",
                                            "https://site.example/b?x=1\n", "https://site.example/b?x=1\n"}));
  EXPECT_EQ(logText(), "");
}

// However late the browser first answers, the app window is found at that
// answer and its page stored from that poll on; a popup listed before it, at
// the site too, is never taken for it.
TEST_F(Watcher, FindsTheAppWindowHoweverLateTheBrowserFirstAnswers) {
  const std::string popup = R"({"targetId":"pop","type":"page","url":"https://site.example/popup","openerId":"app"},)";
  struct Case {
    const char* name;
    std::string listed;       // where the first answer finds the app window
    std::string firstStored;  // what the poll that finds it stores
  };
  const Case cases[] = {
      {"during the intro", kIntro, ""},
      {"after the intro, at the site", "https://site.example/early", "https://site.example/early\n"},
      {"after the intro, on a page of no site", "chrome-error://chromewebdata/", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipes_ = *ChildPipes::create();
    removeFile(lastURLFile());
    // The second poll is asked only once the first has stored what it found.
    std::mutex mutex;
    std::optional<std::string> afterFirst;
    browser([&](const DevToolsCommand& command) {
      if (command.method == "Target.getTargets") return appWindowShowing(c.listed, "", popup)(command);
      {
        std::lock_guard lock(mutex);
        if (!afterFirst) afterFirst = stored();
      }
      return appWindowShowing(kIntro, "https://site.example/now")(command);
    });
    watch([&] { return stored() == "https://site.example/now\n"; });
    std::lock_guard lock(mutex);
    EXPECT_EQ(afterFirst, c.firstStored);
    EXPECT_EQ(stored(), "https://site.example/now\n");
    EXPECT_EQ(logText(), "");
    TearDown();
  }
}

TEST_F(Watcher, NothingQualifiesNothingIsStored) {
  struct Case {
    const char* name;
    PipeBrowser::Answer answer;
  };
  const Case cases[] = {
      {"no app window: a popup alone",
       [](const DevToolsCommand& c) {
         return testing::targetsReply(
             c.id, R"([{"targetId":"pop","type":"page","url":"https://site.example/popup","openerId":"gone"}])");
       }},
      {"the intro's target without an id",
       [](const DevToolsCommand& c) {
         return testing::targetsReply(c.id, R"([{"type":"page","url":")" + kIntro + R"("}])");
       }},
      {"the app window on a page of no site", appWindowShowing(kIntro, "about:blank")},
      {"the app window's address not a text",
       [](const DevToolsCommand& c) {
         if (c.method == "Target.getTargets") return appWindowShowing(kIntro, "")(c);
         return testing::targetInfoReply(c.id, R"({"targetId":"app","type":"page","url":5})");
       }},
  };
  for (const Case& c : cases) {
    pipes_ = *ChildPipes::create();
    browser(c.answer);
    watch([&] { return commands() >= 3; });
    EXPECT_GE(commands(), 3) << "the browser answered, so polling goes on";
    EXPECT_EQ(stored(), "") << c.name;
    EXPECT_EQ(logText(), "");
    TearDown();
  }
}

TEST_F(Watcher, TheSamePageIsWrittenOnce) {
  browser(appWindowShowing(kIntro, "https://site.example/p"));
  watch([&] { return !stored().empty(); });
  const auto written = std::filesystem::last_write_time(pathFromUtf8(lastURLFile()));
  const int before = commands();
  watch([&] { return commands() >= before + 3; });
  EXPECT_EQ(std::filesystem::last_write_time(pathFromUtf8(lastURLFile())), written);
}

TEST_F(Watcher, LateAnswersAreNotStoredAndTheStopIsPrompt) {
  browser([](const DevToolsCommand& command) {
    std::this_thread::sleep_for(200ms);  // longer than the request time-out
    return appWindowShowing(kIntro, "https://site.example/late")(command);
  });
  const auto took = watch([&] { return commands() >= 2; }, 3s, WatcherSettings{30s, 50ms, 150ms, 1 << 20});
  EXPECT_LT(took, 200ms) << "the stop ends a call in flight";
  EXPECT_EQ(stored(), "") << "answers after the time-out are not stored";
  EXPECT_EQ(logText(), "");
}

// A channel that is missing, or that never answers with a protocol message,
// ends the watcher by itself at the discovery limit, logged once.
TEST_F(Watcher, AChannelThatNeverAnswersIsLoggedOnce) {
  struct Case {
    const char* name;
    PipeBrowser::Answer answer;  // null: no pipe at all
  };
  const Case cases[] = {
      {"no pipe", nullptr},
      {"silent", [](const DevToolsCommand&) { return std::string(); }},
      {"not JSON", [](const DevToolsCommand&) { return std::string("<html>") + '\0'; }},
      {"over the limit",
       [](const DevToolsCommand& c) { return targetsReply(c.id, "[" + std::string(1 << 20, ' ') + "]"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipes_ = *ChildPipes::create();
    log_.close();  // Windows removes no open file
    removeFile(root_.file("launcher.log"));
    log_.open(root_.path());
    if (c.answer) browser(c.answer);
    watch([] { return false; }, 5s, kQuick, c.answer != nullptr);
    EXPECT_TRUE(endedByItself_);
    EXPECT_EQ(stored(), "");
    EXPECT_EQ(logText(), kDiagnostic);
    TearDown();
  }
}

// A bad message is passed over (the oversized one never held whole) and a
// command that the pipe does not take goes at the next tick: the good answer
// that follows is stored each time, and only a closing pipe ends the watcher.
TEST_F(Watcher, ABadMessageOrAFullPipeIsSkippedAndTheNextAnswerCounts) {
  const auto site = appWindowShowing(kIntro, "https://site.example/after");
  struct Case {
    const char* name;
    std::string firstAnswer;  // to the first command; later ones are answered well
    bool fullPipe;            // the browser reads nothing until the pipe to it has filled
  };
  const Case cases[] = {
      {"oversized, then good", targetsReply(1, "[" + std::string(3 << 20, ' ') + "]"), false},
      {"garbled, then good", std::string("{\"id\":1,\xff") + '\0', false},
      {"not an object, then good", std::string("[1]") + '\0', false},
      {"a full pipe, then good", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pipes_ = *ChildPipes::create();
    removeFile(lastURLFile());
    if (c.fullPipe) {
      // Whole messages of padding, which the browser passes over once it reads.
      std::string padding(4096, ' ');
      padding.back() = '\0';
      for (std::string_view rest = padding; pipes_.launcher->write(rest) == PipeWrite::Written; rest = padding) {
      }
    }
    std::thread late;
    const auto start = [&] {
      browser([&](const DevToolsCommand& command) {
        return command.id == 1 && !c.fullPipe ? c.firstAnswer : site(command);
      });
    };
    if (c.fullPipe)
      late = std::thread([&] {
        std::this_thread::sleep_for(300ms);  // several ticks find the pipe full
        start();
      });
    else
      start();
    // The first answer may come late (the browser reads a full pipe first): the
    // bound for it is not what this case is about, and a busy machine slows it.
    WatcherSettings patient = kQuick;
    patient.discoveryLimit = 3s;
    watch([&] { return !stored().empty(); }, 5s, patient);
    if (late.joinable()) late.join();
    EXPECT_FALSE(endedByItself_);
    EXPECT_EQ(stored(), "https://site.example/after\n");
    EXPECT_EQ(logText(), "");
    TearDown();
  }
}

// A browser that ends before its first answer takes the pipe with it: the
// watcher ends, and nothing is logged (the launcher is ending too).
TEST_F(Watcher, ABrowserThatEndsBeforeAnsweringLeavesNoDiagnostic) {
  browser([](const DevToolsCommand&) { return std::string(); });
  std::thread ending([&] {
    while (commands() == 0) std::this_thread::sleep_for(5ms);
    browser_->exit();
  });
  watch([] { return false; }, 5s, WatcherSettings{5s, 50ms, 150ms, 1 << 20});
  ending.join();
  EXPECT_TRUE(endedByItself_);
  EXPECT_EQ(logText(), "");
}

TEST_F(Watcher, ABrowserThatEndsEndsTheWatcher) {
  std::atomic<bool> answered{false};
  browser([&](const DevToolsCommand& command) {
    answered = true;
    return appWindowShowing(kIntro, "https://site.example/last")(command);
  });
  std::thread ending([&] {
    while (!answered || stored().empty()) std::this_thread::sleep_for(5ms);
    browser_->exit();
  });
  watch([] { return false; }, 5s);
  ending.join();
  EXPECT_TRUE(endedByItself_);
  EXPECT_EQ(stored(), "https://site.example/last\n");
  EXPECT_EQ(logText(), "") << "it had answered, so nothing is logged";
}

}  // namespace
}  // namespace kestrimora
