#include "site/page_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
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
using testing::PipeBrowser;
using testing::ScopedEnv;
using testing::targetsReply;
using testing::TempDir;

const WatcherSettings kQuick{400ms, 50ms, 150ms, 1 << 20};
const char* const kDiagnostic = "diagnostic: Chrome DevTools discovery unavailable\n";

TEST(TargetList, DecodingRules) {
  const auto entries = decodeTargetList(nlohmann::json::parse(
      R"({"targetInfos":[{"TYPE":"page","Url":"https://a.example/","title":"A","x":1},null,{}]})"));
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Type, "page");
  EXPECT_EQ((*entries)[0].URL, "https://a.example/");
  EXPECT_EQ((*entries)[0].Title, "A");
  EXPECT_TRUE(decodeTargetList(nlohmann::json::parse(R"({"targetInfos":null})"))->empty());
  EXPECT_TRUE(decodeTargetList(nlohmann::json::parse(R"({"targetInfos":[{"url":null}]})")));
  for (const char* bad : {"null", "{}", "[]", R"({"targetInfos":{}})", R"({"targetInfos":[1]})",
                          R"({"targetInfos":[{"url":5}]})", R"({"targetInfos":[{"type":["page"]}]})"})
    EXPECT_FALSE(decodeTargetList(nlohmann::json::parse(bad))) << bad;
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
      watchLastPage(withPipe ? pipes_.launcher.get() : nullptr, stop, log_, settings);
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

TEST_F(Watcher, StoresTheFirstSitePageAndSkipsEverythingElse) {
  const std::string list =
      R"([{"type":"page","url":"http://127.0.0.1:5/intro?token=x"},{"type":"service_worker","url":"https://sw.example/"},)"
      R"({"type":"page","url":"chrome://newtab/"},{"type":"page","url":"https://site.example/first"},)"
      R"({"type":"page","url":"https://site.example/second"}])";
  // An event and a stray reply come ahead of each answer, and are passed over.
  browser([&](long long id) {
    return std::string(R"({"method":"Target.targetCreated","params":{}})") + '\0' + targetsReply(id + 1000, "[]") +
           targetsReply(id, list);
  });
  watch([&] { return stored() == "https://site.example/first\n"; });
  EXPECT_EQ(stored(), "https://site.example/first\n");
  EXPECT_EQ(logText(), "");
}

TEST_F(Watcher, NothingQualifiesNothingIsStored) {
  const std::string answers[] = {
      R"({"targetInfos":[{"type":"other","url":"https://site.example/"},{"type":"page","url":"about:blank"}]})",
      R"({"targetInfos":[{"type":"page","url":5}]})",
  };
  for (const std::string& result : answers) {
    pipes_ = *ChildPipes::create();
    browser([&](long long id) { return R"({"id":)" + std::to_string(id) + R"(,"result":)" + result + "}" + '\0'; });
    watch([&] { return commands() >= 3; });
    EXPECT_GE(commands(), 3) << "the browser answered, so polling goes on";
    EXPECT_EQ(stored(), "") << result;
    EXPECT_EQ(logText(), "");
  }
}

TEST_F(Watcher, TheSamePageIsWrittenOnce) {
  browser([](long long id) { return targetsReply(id, R"([{"type":"page","url":"https://site.example/p"}])"); });
  watch([&] { return !stored().empty(); });
  const auto written = std::filesystem::last_write_time(pathFromUtf8(lastURLFile()));
  const int before = commands();
  watch([&] { return commands() >= before + 3; });
  EXPECT_EQ(std::filesystem::last_write_time(pathFromUtf8(lastURLFile())), written);
}

TEST_F(Watcher, LateAnswersAreNotStoredAndTheStopIsPrompt) {
  browser([](long long id) {
    std::this_thread::sleep_for(200ms);  // longer than the request time-out
    return targetsReply(id, R"([{"type":"page","url":"https://site.example/late"}])");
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
    std::function<std::string(long long)> answer;  // null: no pipe at all
  };
  const Case cases[] = {
      {"no pipe", nullptr},
      {"silent", [](long long) { return std::string(); }},
      {"not JSON", [](long long) { return std::string("<html>") + '\0'; }},
      {"over the limit", [](long long id) { return targetsReply(id, "[" + std::string(1 << 20, ' ') + "]"); }},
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
  const std::string site = R"([{"type":"page","url":"https://site.example/after"}])";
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
      browser([&](long long id) { return id == 1 && !c.fullPipe ? c.firstAnswer : targetsReply(id, site); });
    };
    if (c.fullPipe)
      late = std::thread([&] {
        std::this_thread::sleep_for(300ms);  // several ticks find the pipe full
        start();
      });
    else
      start();
    watch([&] { return !stored().empty(); }, 5s);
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
  browser([](long long) { return std::string(); });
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
  browser([&](long long id) {
    answered = true;
    return targetsReply(id, R"([{"type":"page","url":"https://site.example/last"}])");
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
