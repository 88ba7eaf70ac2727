// A real headless Chromium opens the intro URL: the splash runs, the page reports
// its end and hands the browser on to the site.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "intro/intro_server.h"
#include "support/child_process.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/environment.h"
#include "support/unopened_log.h"
#include "support/path_interop.h"
#include "support/pattern.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::countOf;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::TempDir;

// Answers every target alike, so the tests judge the hand-over by the recorded request and not by
// the reply.
HttpReply sitePage(const testing::RecordedRequest&) {
  HttpReply reply;
  reply.set("Content-Type", "text/html; charset=utf-8");
  reply.body = std::string("<!doctype html><title>Site</title><p>site</p>");
  return reply;
}

// Chromium as root needs --no-sandbox; the other switches keep it off the network.
std::vector<std::string> chromium(const std::string& profile, std::vector<std::string> extra) {
  std::vector<std::string> argv{"chromium",
                                "--headless=new",
                                "--no-sandbox",
                                "--test-type",
                                "--disable-gpu",
                                "--disable-background-networking",
                                "--disable-component-update",
                                "--disable-sync",
                                "--no-first-run",
                                "--no-default-browser-check",
                                "--user-data-dir=" + profile,
                                "--window-size=1280,720"};
  argv.insert(argv.end(), extra.begin(), extra.end());
  return argv;
}

// Each test gets a fresh home folder, log and site server, so the requests and log lines it counts
// are its own.
class ChromiumIntro : public ::testing::Test {
 protected:
  // Runs the browser on the intro URL until the site was requested; the time it took.
  std::chrono::milliseconds handOver(std::vector<std::string> extra) {
    log_.open(dir_.path());
    auto served = serveApp(log_, site_.url("/home?from=intro"));
    EXPECT_TRUE(served);
    // A fatal assertion cannot be used in a function that returns a value; the zero duration goes
    // back instead, and the caller stops at its check for site requests.
    if (!served) return {};
    IntroServer intro = served.value();
    extra.push_back(intro.url);
    const auto start = std::chrono::steady_clock::now();
    ChildProcess browser(chromium(dir_.file("profile"), extra));
    EXPECT_TRUE(browser.started());
    // Giving up after 30 s still returns a time, so callers must check that the site was requested
    // before they trust it.
    while (site_.requests().empty() && std::chrono::steady_clock::now() - start < 30s)
      std::this_thread::sleep_for(50ms);
    // Taken before the pause below, which would otherwise add 300 ms to the measured time.
    const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start);
    std::this_thread::sleep_for(300ms);  // let the keepalive notice land if it is late
    browser.kill();
    intro.close();
    // Closed after the server that was given this log, and before the tests read the file.
    log_.close();
    return took;
  }
  std::string logText() const { return readWholeFile(dir_.file("launcher.log")).value_or(""); }

  // Built before dir_ exists, so it can only clear HOME here; SetUp fills in the folder. Members
  // are destroyed in reverse order, so this one outlives dir_.
  ScopedEnv home_{"HOME", std::nullopt};
  TempDir dir_;
  LauncherLog log_;
  LoopbackServer site_{sitePage, "127.0.0.2"};
  void SetUp() override { setEnvironmentValue("HOME", dir_.path()); }
};

TEST_F(ChromiumIntro, SplashPlaysAndHandsOverToTheSite) {
  const auto took = handOver({});
  const auto requests = site_.requests();
  ASSERT_FALSE(requests.empty()) << "the browser never reached the site";
  // The first request is the one that matters, and its query must have come through the hand-over
  // intact.
  EXPECT_EQ(requests.front().target, "/home?from=intro");
  // The clock starts before the browser does, so start-up only adds to the time; the bound sits
  // 500 ms under the video's length.
  EXPECT_GE(took, 4500ms) << "the five-second video ran before the hand-over";
  EXPECT_LT(took, 20000ms);
  // Exactly one: a notice that is missing and one that is reported twice both fail.
  EXPECT_EQ(countOf(logText(), "intro completed "), 1u) << logText();
  EXPECT_EQ(countOf(logText(), "site opened in same app window "), 1u) << logText();
}

TEST_F(ChromiumIntro, RefusedPlaybackStillHandsOverWithinTheBound) {
  // This policy refuses playback until the user acts on the page, which nobody does here. There is
  // no lower bound on the time, since the video need not run.
  const auto took = handOver({"--autoplay-policy=document-user-activation-required"});
  ASSERT_FALSE(site_.requests().empty()) << "the fallback never handed over";
  EXPECT_LT(took, 20000ms);
  EXPECT_EQ(countOf(logText(), "intro completed "), 1u) << logText();
  EXPECT_EQ(countOf(logText(), "site opened in same app window "), 1u) << logText();
}

// Keeps a picture of the splash for a person to look at (build/.../artifacts).
TEST_F(ChromiumIntro, SplashScreenshotIsTaken) {
  auto served = serveApp(testing::unopenedLog(), site_.url("/"));
  ASSERT_TRUE(served);
  const std::string artifacts = utf8FromPath(std::filesystem::current_path() / "artifacts");
  createPrivateDirectories(artifacts);
  const std::string shot = joinPath(artifacts, "intro-splash.png");
  // A picture left by an earlier run would otherwise pass the checks below even if this browser
  // wrote none.
  removeFile(shot);
  // The virtual time budget lets the page's timers run 2500 ms ahead before the capture, about
  // halfway through the five-second video.
  ChildProcess browser(chromium(dir_.file("shot-profile"), {"--screenshot=" + shot, "--virtual-time-budget=2500",
                                                            "--hide-scrollbars", served.value().url}));
  // With a screenshot asked for, headless Chromium exits by itself, so the test waits for a clean
  // exit instead of killing it; the file is complete by then.
  EXPECT_EQ(browser.waitFor(60s), 0);
  served.value().close();
  const auto png = readWholeFile(shot);
  ASSERT_TRUE(png);
  // A PNG file opens with one non-text byte, and the three letters follow it, hence the offset of
  // 1.
  EXPECT_EQ(png->substr(1, 3), "PNG");
  EXPECT_GT(png->size(), 10000u) << "more than a blank page";
}

}  // namespace
}  // namespace kestrimora
