// The whole launcher under Windows (Wine in CI), with a stand-in Chrome at the
// standard place and loopback site values: start, window, second start, exit.
#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>
#include <regex>
#include <sstream>

#include "base/files.h"
#include "support/loopback_server.h"
#include "support/temp_dir.h"
#include "support/win_child.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::besideTests;
using testing::eventually;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WinChild;

HttpReply page(const testing::RecordedRequest&) {
  HttpReply reply;
  reply.set("Content-Type", "text/html");
  reply.body = std::string("<title>Site</title>");
  return reply;
}

class WholeLauncher : public ::testing::Test {
 protected:
  void SetUp() override {
    // Chrome's per-user place: Wine resets ProgramFiles in every new 64-bit
    // process from its registry, so a test folder can only be named this way.
    const std::string chrome = joinPath(localAppData_, "Google\\Chrome\\Application\\chrome.exe");
    createPrivateDirectories(joinPath(localAppData_, "Google\\Chrome\\Application"));
    std::filesystem::copy_file(pathFromUtf8(besideTests("kestrimora_stand_in_browser.exe")), pathFromUtf8(chrome));
    createPrivateDirectories(dataDir_);
    writeOwnerOnlyFile(file("last-visited-url.txt"), site_.url("/home") + "\n");
  }
  std::string file(const std::string& name) const { return joinPath(dataDir_, name); }
  std::string log() const { return readWholeFile(file("launcher.log")).value_or(""); }
  std::pair<uintptr_t, uint32_t> recordedWindow() const {
    std::smatch match;
    const std::string state = readWholeFile(file("running-window-v5.json")).value_or("");
    if (!std::regex_match(state, match, std::regex(R"(\{"hwnd":(\d+),"owner_pid":(\d+)\})"))) return {0, 0};
    return {std::stoull(match[1]), static_cast<uint32_t>(std::stoul(match[2]))};
  }

  TempDir root_{"-کاربر"};
  std::string localAppData_ = joinPath(root_.path(), "داده محلی");
  std::string dataDir_ = joinPath(localAppData_, "Kestrimora");
  ScopedEnv local_{"LOCALAPPDATA", localAppData_};
  LoopbackServer site_{page, "127.0.0.2"};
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
  EXPECT_TRUE(
      eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site_.url("/home/viewed") + "\n"; }));

  const std::string report = readWholeFile(joinPath(file("BrowserProfile"), "stand-in.log")).value_or("");
  EXPECT_NE(report.find("intro 200\nended 204\ngo 302 " + site_.url("/home") + "\n"), std::string::npos) << report;
  EXPECT_NE(report.find("arg --user-data-dir=" + file("BrowserProfile") + "\n"), std::string::npos) << report;
  EXPECT_EQ(std::count(report.begin(), report.end(), '\n'), 12 + 3);
  EXPECT_TRUE(std::filesystem::exists(pathFromUtf8(joinPath(file("BrowserProfile"), "Default\\Preferences"))));

  const std::string ts = R"( \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\n)";
  const std::string started = log();
  EXPECT_TRUE(std::regex_match(
      started,
      std::regex("start v11 fresh-gateway-redirect" + ts +
                 "start v11, initial_network_connected=false, startup_target=http://127\\.0\\.0\\.2:\\d+/home\n"
                 "selected_browser=Google Chrome kind=chromium startup_internet=false\n"
                 "(intro completed" +
                 ts + "site opened in same app window" + ts + ")")))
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
  EXPECT_TRUE(std::regex_search(log(), std::regex("launcher exiting" + ts + "$"))) << log();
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

}  // namespace
}  // namespace kestrimora
