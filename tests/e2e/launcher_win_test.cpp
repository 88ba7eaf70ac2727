// The whole launcher under Windows (Wine in CI), with a stand-in Chrome at the
// standard place and loopback site values: start, window, second start, exit.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "base/paths.h"
#include "support/launcher_sandbox_win.h"
#include "support/loopback_server.h"
#include "support/test_gateway_win.h"
#include "support/win_child.h"
#include "support/path_interop.h"
#include "support/pattern.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::besideTests;
using testing::eventually;
using testing::WinChild;

class WholeLauncher : public ::testing::Test {
 protected:
  std::string file(const std::string& name) const { return sandbox_.file(name); }
  std::string log() const { return sandbox_.log(); }
  std::pair<uintptr_t, uint32_t> recordedWindow() const { return sandbox_.recordedWindow(); }
  // The gateway helper's world, with nothing at the gateway's address and the
  // loopback build's first probe endpoint answering (the start is online): the
  // site address its mirrors lead to; empty outside ctest, which starts the helper.
  std::string mirroredSite() {
    const std::string gatewayDir = testing::testGatewayDir();
    if (gatewayDir.empty()) return "";
    EXPECT_TRUE(testing::trustTestGatewayCa(gatewayDir));
    int port = 0;
    std::istringstream(readWholeFile(joinPath(gatewayDir, "gateway.info")).value_or("")) >> port;
    EXPECT_NE(port, 0);
    probe_ = std::make_unique<testing::LoopbackServer>([](const testing::RecordedRequest&) { return HttpReply{}; },
                                                       "127.0.0.1", 47444);
    return "https://gateway.kestrimora.test:" + std::to_string(port) + "/mirrored";
  }

  testing::LauncherSandbox sandbox_;
  std::unique_ptr<testing::LoopbackServer> probe_;
};

TEST_F(WholeLauncher, RunsTheWholeSessionAndHandsOverToASecondStart) {
  const std::string launcher = besideTests("kestrimora_loopback.exe");
  auto first = std::make_unique<WinChild>(launcher, std::vector<std::string>{});
  ASSERT_TRUE(first->started());

  // The stand-in's window, found in its child process and recorded once.
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  const auto [window, owner] = recordedWindow();
  const HWND hwnd = reinterpret_cast<HWND>(window);
  DWORD windowProcess = 0;
  GetWindowThreadProcessId(hwnd, &windowProcess);
  EXPECT_EQ(owner, windowProcess);

  // The watcher stores the page that the stand-in lists as in view.
  EXPECT_TRUE(eventually(
      [&] { return readWholeFile(file("last-visited-url.txt")) == sandbox_.siteUrl("/home/viewed") + "\n"; }));

  const std::string report = sandbox_.browserReport();
  EXPECT_NE(report.find("intro 200\nended 204\ngo 302 " + sandbox_.siteUrl("/home") + "\n"), std::string::npos)
      << report;
  EXPECT_NE(report.find("arg --user-data-dir=" + file("BrowserProfile") + "\n"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 11 + 3);
  EXPECT_TRUE(std::filesystem::exists(pathFromUtf8(joinPath(file("BrowserProfile"), "Default\\Preferences"))));

  const std::string ts = testing::kLogTime;
  const std::string started = log();
  EXPECT_TRUE(testing::matchesWhole(
      started,
      "start v11 fresh-gateway-redirect" + ts +
          "start v11, initial_network_connected=false, startup_target=https://site\\.kestrimora\\.invalid/home\n"
          "selected_browser=Google Chrome kind=chromium startup_internet=false\n"
          "(intro completed" +
          ts + "site opened in same app window" + ts + ")"))
      << started;

  // A second start: exits at once with status 0, writes nothing, raises the window.
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  WinChild second(launcher, {});
  EXPECT_EQ(second.waitFor(15s), 0);
  EXPECT_TRUE(eventually([&] { return !IsIconic(hwnd); }, 5s));
  EXPECT_EQ(log(), started);

  // Closing the browser's window ends the browser and then the launcher.
  PostMessageW(hwnd, WM_CLOSE, 0, 0);
  EXPECT_EQ(first->waitFor(20s), 0);
  EXPECT_TRUE(log().starts_with(started));
  EXPECT_TRUE(testing::containsMatch(log(), "launcher exiting" + ts + "$")) << log();
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(file("running-window-v5.json"))));

  // The lock was released: a new start runs in full.
  WinChild third(launcher, {});
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  PostMessageW(reinterpret_cast<HWND>(recordedWindow().first), WM_CLOSE, 0, 0);
  EXPECT_EQ(third.waitFor(20s), 0);
  const std::string all = log();
  size_t starts = 0;
  for (size_t at = all.find("start v11 fresh"); at != std::string::npos; at = all.find("start v11 fresh", at + 1))
    ++starts;
  EXPECT_EQ(starts, 2u);
}

// The launcher is ended outright (Task Manager's "End task", a crash): its
// browser closes itself once the debugging pipe has gone, and the next start
// opens a working window instead of handing over to the orphan.
TEST_F(WholeLauncher, ALauncherEndedOutrightLeavesTheNextStartWorking) {
  const std::string launcher = besideTests("kestrimora_loopback.exe");
  auto first = std::make_unique<WinChild>(launcher, std::vector<std::string>{});
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  const HWND orphan = reinterpret_cast<HWND>(recordedWindow().first);
  const HANDLE process = OpenProcess(PROCESS_TERMINATE, FALSE, first->pid());
  ASSERT_NE(process, nullptr);
  TerminateProcess(process, 1);
  CloseHandle(process);
  first->waitFor(10s);
  // Wine passes the pipe's end on to the browser late on a busy machine.
  const bool closed = eventually([&] { return !IsWindow(orphan); }, 30s);
  EXPECT_TRUE(closed) << "the browser closed with its pipe";
  if (!closed) {  // it would hold the test's output open for ever
    DWORD orphanPid = 0;
    GetWindowThreadProcessId(orphan, &orphanPid);
    if (const HANDLE browser = OpenProcess(PROCESS_TERMINATE, FALSE, orphanPid)) {
      TerminateProcess(browser, 1);
      CloseHandle(browser);
    }
  }

  const size_t before = log().size();
  WinChild next(launcher, {});
  EXPECT_TRUE(
      eventually([&] { return log().find("site opened in same app window", before) != std::string::npos; }, 30s))
      << log();
  EXPECT_EQ(sandbox_.browserReport().find("handed over"), std::string::npos) << sandbox_.browserReport();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  PostMessageW(reinterpret_cast<HWND>(recordedWindow().first), WM_CLOSE, 0, 0);
  EXPECT_EQ(next.waitFor(20s), 0);
}

// Online, with nothing at the gateway's address: the launcher reaches the site
// through the loopback build's mirror (the gateway helper's), the browser is
// sent there, and the page in view is remembered.
TEST_F(WholeLauncher, ABlockedGatewayOpensTheSiteThroughAMirror) {
  const std::string site = mirroredSite();
  if (site.empty()) GTEST_SKIP() << "run through ctest, which starts the gateway helper";
  ASSERT_FALSE(HasFailure());

  WinChild run(besideTests("kestrimora_loopback.exe"), {});
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  EXPECT_TRUE(eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site + "/viewed\n"; })) << log();
  EXPECT_NE(sandbox_.browserReport().find("go 302 " + site + "\n"), std::string::npos) << sandbox_.browserReport();
  EXPECT_TRUE(testing::containsMatch(
      log(),
      "fresh gateway mirrors asked: the gateway failed: Get \"https://localhost:47443/open[^\n]+\n"
      "fresh gateway mirror https://localhost:47448/open HTTP status=200 redirects=1 final=" +
          testing::quotedPattern(site) +
          "\nstart v11, initial_network_connected=true, startup_target=" + testing::quotedPattern(site) + "\n"))
      << log();
  PostMessageW(reinterpret_cast<HWND>(recordedWindow().first), WM_CLOSE, 0, 0);
  EXPECT_EQ(run.waitFor(20s), 0);

  // The mirror is remembered, and the next start asks it at once, beside the
  // gateway: no reason to ask the mirrors is given again.
  EXPECT_EQ(readWholeFile(file("gateway-door.txt")), "https://localhost:47448/open\n");
  WinChild again(besideTests("kestrimora_loopback.exe"), {});
  ASSERT_TRUE(eventually([&] { return testing::countOf(log(), "startup_target=" + site) == 2; }, 30s)) << log();
  EXPECT_EQ(testing::countOf(log(), "fresh gateway mirrors asked"), 1u) << log();
  EXPECT_EQ(testing::countOf(log(), "fresh gateway mirror https://localhost:47448/open HTTP status=200"), 2u) << log();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  PostMessageW(reinterpret_cast<HWND>(recordedWindow().first), WM_CLOSE, 0, 0);
  EXPECT_EQ(again.waitFor(20s), 0);
}

// Online, with nothing at the gateway's address, for a launcher that knows no
// mirror of its own: it asks the loopback resolver for the signed list's TXT
// record (written by the site owner's release when the gateway helper
// started), whose mirror joins the race and opens the site; the list is stored.
TEST_F(WholeLauncher, AMirrorThatTheListRecordNamesOpensTheSite) {
  const std::string site = mirroredSite();
  if (site.empty()) GTEST_SKIP() << "run through ctest, which starts the gateway helper";
  ASSERT_FALSE(HasFailure());

  WinChild run(besideTests("listed\\kestrimora_loopback_listed.exe"), {});
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 30s)) << log();
  EXPECT_NE(sandbox_.browserReport().find("go 302 " + site + "\n"), std::string::npos) << sandbox_.browserReport();
  EXPECT_TRUE(testing::containsMatch(
      log(),
      "list record from https://localhost:47449/dns-query: gateway list \\d+ stored: 1 mirrors, 0 feed addresses\n"
      "fresh gateway mirrors asked: the gateway failed: Get \"https://localhost:47443/open[^\n]+\n"
      "fresh gateway mirror https://listed\\.kestrimora\\.test/open HTTP status=200 redirects=1 final=" +
          testing::quotedPattern(site) +
          "\nstart v11, initial_network_connected=true, startup_target=" + testing::quotedPattern(site) + "\n"))
      << log();
  EXPECT_EQ(pathKind(file("gateway-list.signed")), PathKind::File);
  EXPECT_EQ(readWholeFile(file("gateway-door.txt")), "https://listed.kestrimora.test/open\n");
  PostMessageW(reinterpret_cast<HWND>(recordedWindow().first), WM_CLOSE, 0, 0);
  EXPECT_EQ(run.waitFor(20s), 0);
}

}  // namespace
}  // namespace kestrimora
