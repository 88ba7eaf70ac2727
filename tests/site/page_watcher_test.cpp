#include "site/page_watcher.h"

#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "browser/browser_launch.h"
#include "site/last_visited.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::TempDir;

const WatcherSettings kQuick{5, 20ms, 100ms, 300ms, 1 << 20};

TEST(PageList, DecodingRules) {
  const auto entries = decodePageList(R"([{"TYPE":"page","Url":"https://a.example/","title":"A","x":1},null,{}])");
  ASSERT_TRUE(entries);
  ASSERT_EQ(entries->size(), 3u);
  EXPECT_EQ((*entries)[0].Type, "page");
  EXPECT_EQ((*entries)[0].URL, "https://a.example/");
  EXPECT_EQ((*entries)[0].Title, "A");
  EXPECT_TRUE(decodePageList("null")->empty());
  EXPECT_TRUE(decodePageList(R"([{"url":null}])"));
  for (const char* bad : {"", "{}", "[1]", R"([{"url":5}])", R"([{"type":["page"]}])", "[{\"url\":\"x\"}", "\"x\""})
    EXPECT_FALSE(decodePageList(bad)) << bad;
}

TEST(PageList, PortFileFirstLine) {
  EXPECT_EQ(devToolsPort("9222\n/devtools/browser/abc"), 9222);
  EXPECT_EQ(devToolsPort(" 41000 \r\n"), 41000);
  for (const char* bad : {"", "0\n", "-5\n", "abc\n", "\n9222", "70000"}) EXPECT_FALSE(devToolsPort(bad)) << bad;
}

class Watcher : public ::testing::Test {
 protected:
  Watcher() { createPrivateDirectories(joinPath(root_.path(), "Kestrimora")); }

  // Serves `list` as the page list and watches until `until` holds or time is up;
  // gives how long the watcher took to end after the stop.
  std::chrono::milliseconds watch(const std::function<bool()>& until, std::chrono::milliseconds limit = 3s,
                                  const WatcherSettings& settings = kQuick) {
    OneShotSignal stop;
    std::thread watcher([&] { watchLastPage(profile_.path(), stop, log_, settings); });
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!until() && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(20ms);
    const auto stopped = std::chrono::steady_clock::now();
    stop.raise();
    watcher.join();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - stopped);
  }
  void servePort(unsigned short port) {
    writeOwnerOnlyFile(joinPath(profile_.path(), "DevToolsActivePort"),
                       std::to_string(port) + "\n/devtools/browser/x\n");
  }
  std::unique_ptr<LoopbackServer> listing(std::function<std::string()> body, unsigned status = 200) {
    auto server = std::make_unique<LoopbackServer>([body, status, this](const testing::RecordedRequest& request) {
      ++polls_;
      HttpReply reply;
      reply.status = request.target == "/json/list" ? status : 404;
      reply.body = body();
      return reply;
    });
    servePort(server->port());
    return server;
  }
  std::string stored() { return readWholeFile(lastURLFile()).value_or(""); }
  std::string logText() { return readWholeFile(root_.file("launcher.log")).value_or(""); }

  TempDir root_;
  TempDir profile_;
  ScopedEnv env_{"LOCALAPPDATA", root_.path()};
  LogPtr log_ = LauncherLog::open(root_.path());
  std::atomic<int> polls_{0};
};

TEST_F(Watcher, GivesUpWithADiagnosticWhenNoPortAppears) {
  watch([] { return false; }, 1s);
  EXPECT_EQ(logText(), "diagnostic: Chrome DevTools discovery unavailable\n");
  for (const char* bad : {"0\n", "-1\n", "port\n"}) {
    writeOwnerOnlyFile(joinPath(profile_.path(), "DevToolsActivePort"), bad);
    log_ = nullptr;
    watch([] { return false; }, 500ms);
  }
  EXPECT_EQ(logText(), "diagnostic: Chrome DevTools discovery unavailable\n") << "silent without a log";
}

TEST_F(Watcher, AStopDuringDiscoveryEndsItSilently) {
  // The production discovery (65 attempts, 100 ms apart); the stop comes while
  // it looks for the port file, which never appears.
  const auto begin = std::chrono::steady_clock::now();
  const auto took = watch([&] { return std::chrono::steady_clock::now() - begin > 400ms; }, 3s, WatcherSettings{});
  EXPECT_LT(took, 500ms);
  EXPECT_EQ(logText(), "");
}

TEST_F(Watcher, StoresTheFirstSitePageAndSkipsEverythingElse) {
  std::string list =
      R"([{"type":"page","url":"http://127.0.0.1:5/intro?token=x"},{"type":"service_worker","url":"https://sw.example/"},)"
      R"({"type":"page","url":"chrome://newtab/"},{"type":"page","url":"https://site.example/first"},)"
      R"({"type":"page","url":"https://site.example/second"}])";
  auto server = listing([&] { return list; });
  watch([&] { return stored() == "https://site.example/first\n"; });
  EXPECT_EQ(stored(), "https://site.example/first\n");
}

TEST_F(Watcher, NothingQualifiesNothingIsStored) {
  struct Case {
    std::string body;
    unsigned status;
  };
  const Case cases[] = {
      {R"([{"type":"other","url":"https://site.example/"},{"type":"page","url":"about:blank"}])", 200},
      {R"([{"type":"page","url":"https://site.example/"}])", 500},
      {R"([{"type":"page","url":"https://site.example/","pad":")" + std::string(1 << 20, 'x') + "\"}]", 200},
  };
  for (const Case& c : cases) {
    polls_ = 0;
    auto server = listing([&] { return c.body; }, c.status);
    watch([&] { return polls_ >= 2; });
    EXPECT_GE(polls_, 2);
    EXPECT_EQ(stored(), "") << c.status;
  }
}

TEST_F(Watcher, TheSamePageIsWrittenOnce) {
  auto server = listing([] { return std::string(R"([{"type":"page","url":"https://site.example/p"}])"); });
  watch([&] { return !stored().empty(); });
  const auto written = std::filesystem::last_write_time(pathFromUtf8(lastURLFile()));
  polls_ = 0;
  watch([&] { return polls_ >= 3; });
  EXPECT_EQ(std::filesystem::last_write_time(pathFromUtf8(lastURLFile())), written);
}

TEST_F(Watcher, ASilentEndpointFailsQuietlyAndTheStopIsPrompt) {
  auto server = listing([] {
    std::this_thread::sleep_for(400ms);  // longer than the request time-out
    return std::string(R"([{"type":"page","url":"https://site.example/late"}])");
  });
  const auto took = watch([&] { return polls_ >= 2; });
  EXPECT_LT(took, 500ms) << "the stop ends a request in flight";
  EXPECT_EQ(stored(), "") << "answers after the time-out are not stored";
  server->stop();
  watch([] { return false; }, 400ms);
  EXPECT_EQ(logText(), "");
}

TEST_F(Watcher, LaunchingChromiumRemovesAStalePortFile) {
  const std::string portFile = joinPath(profile_.path(), "DevToolsActivePort");
  writeOwnerOnlyFile(portFile, "9\n");
  launchBrowser({root_.file("no-browser"), BrowserKind::Chromium, "C"}, "http://127.0.0.1:1/intro", profile_.path(),
                false, nullptr);
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(portFile)));
}

}  // namespace
}  // namespace kestrimora
