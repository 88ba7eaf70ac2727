// Window discovery, activation and the instance objects with real windows and
// real processes under Windows (Wine in CI).
#include <gtest/gtest.h>
#include <windows.h>

#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "base/win32_procs.h"
#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "support/temp_dir.h"
#include "support/win_child.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::besideTests;
using testing::eventually;
using testing::ScopedEnv;
using testing::TempDir;
using testing::WinChild;

// A window shown by a grandchild of the test: the stand-in's child process.
class ChildWindow : public ::testing::Test {
 protected:
  void SetUp() override {
    parent_ = std::make_unique<WinChild>(besideTests("kestrimora_stand_in_browser.exe"),
                                         std::vector<std::string>{"--window-child", "Kestrimora Site"});
    ASSERT_TRUE(parent_->started());
    ASSERT_TRUE(eventually([&] { return readWholeFile(out_).value_or("").find(' ') != std::string::npos; }));
    std::istringstream(*readWholeFile(out_)) >> window_ >> windowPid_;
  }
  void TearDown() override {
    PostMessageW(reinterpret_cast<HWND>(window_), WM_CLOSE, 0, 0);
    EXPECT_EQ(parent_->waitFor(10s), 0);
  }

  // The order of these members matters: the path needs the folder, and the variable needs the path
  // and must be set before SetUp starts the child, which inherits it. They are destroyed in
  // reverse, the process first and the folder last.
  TempDir dir_;
  std::string out_ = dir_.file("window.txt");
  ScopedEnv env_{"KESTRIMORA_ARGS_OUT", out_};
  std::unique_ptr<WinChild> parent_;
  uintptr_t window_ = 0;
  uint32_t windowPid_ = 0;
};

TEST_F(ChildWindow, IsFoundThroughTheProcessFamily) {
  EXPECT_NE(windowPid_, parent_->pid());
  EXPECT_TRUE(inProcessFamily(parent_->pid(), windowPid_, systemParentOf));
  EXPECT_FALSE(inProcessFamily(windowPid_, parent_->pid(), systemParentOf));
  EXPECT_TRUE(eventually([&] { return findAppWindow(parent_->pid()) == window_; }));
  // The window's own process is a family of its own, so the search succeeds from there without any
  // walk.
  EXPECT_EQ(findAppWindow(windowPid_), window_);
  EXPECT_TRUE(validAppHWND(window_, windowPid_));
  EXPECT_FALSE(validAppHWND(window_, parent_->pid())) << "exactly the owning process";
  EXPECT_EQ(systemWindows().className(window_), "Chrome_WidgetWin_1");
}

TEST_F(ChildWindow, AMinimisedWindowIsRestoredAndRaised) {
  const HWND hwnd = reinterpret_cast<HWND>(window_);
  ShowWindow(hwnd, SW_MINIMIZE);
  ASSERT_TRUE(IsIconic(hwnd));
  activateHWND(window_);
  EXPECT_FALSE(IsIconic(hwnd));
  // The system is asked which window is in front, so the check does not rest on activateHWND's own
  // result.
  EXPECT_EQ(GetForegroundWindow(), hwnd);
  EXPECT_FALSE(activateHWND(0));
}

// The test plays the first launcher: it holds the lock and listens on the channel. The second, a
// real process, inherits the same data folder, finds the lock taken, sends its request and exits
// with 0.
TEST_F(ChildWindow, ASecondLauncherSignalsTheFirstAcrossProcesses) {
  TempDir data;
  ScopedEnv local("LOCALAPPDATA", data.path());  // no state file: only the signal can raise the window
  createPrivateDirectories(joinPath(data.path(), "Kestrimora"));

  InstanceLock first = onlyOne();
  ASSERT_TRUE(first.proceed());
  auto channel = createActivationChannel();
  ASSERT_TRUE(channel);
  CurrentWindow current;
  // The listener raises the window recorded here, so it is set before the thread starts.
  current.handle = window_;
  OneShotSignal shutdown;
  std::thread listener([&] { startActivationListener(*channel, current, shutdown); });

  const HWND hwnd = reinterpret_cast<HWND>(window_);
  ShowWindow(hwnd, SW_MINIMIZE);
  WinChild second(besideTests("kestrimora_loopback.exe"), {});
  ASSERT_TRUE(second.started());
  EXPECT_EQ(second.waitFor(20s), 0);
  EXPECT_TRUE(eventually([&] { return !IsIconic(hwnd); }, 5s)) << "the listener raised the window";
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(joinPath(data.path(), "Kestrimora\\launcher.log"))))
      << "a second start leaves no trace";

  // The signal is raised before the wake-up, so that the listener finds it set once its wait ends.
  // The thread is joined before the channel is reset because it uses the channel by reference.
  shutdown.raise();
  channel->wake();
  listener.join();
  channel.reset();
  // The lock has to be given up first, or the next attempt would be refused as a second copy.
  first.release();
  InstanceLock again = onlyOne();
  EXPECT_TRUE(again.proceed()) << "released locks are taken afresh";
}

TEST(ActivationRequest, AllowsTheRunningLauncherToTakeTheForeground) {
  TempDir data;
  ScopedEnv local("LOCALAPPDATA", data.path());
  const auto channel = createActivationChannel();
  ASSERT_TRUE(channel);
  // The request comes before anyone waits; the event stays set until a wait takes it, so it is not
  // lost.
  requestActivation();
  EXPECT_EQ(win32::AllowSetForegroundWindow.lookups(), 1);
  EXPECT_TRUE(channel->waitForRequest(1000ms));
  EXPECT_FALSE(channel->waitForRequest(10ms)) << "auto-reset: one request, one wake";
}

// The shutdown wake-up reaches this launcher's own listener only: a launcher
// that runs unlocked shares the named event with another one, which must not
// take the wake-up for a request.
TEST(ActivationRequest, AWakeUpIsPrivate) {
  const auto mine = createActivationChannel();
  const auto other = createActivationChannel();  // the same named event
  ASSERT_TRUE(mine && other);
  mine->wake();
  EXPECT_FALSE(other->waitForRequest(50ms)) << "the other launcher hears nothing";
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(mine->waitForRequest(5000ms)) << "a wake-up is not a request";
  // The limit lies well below the 5000 ms wait, so a wait that merely ran out would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms) << "but it ends the wait at once";
  requestActivation();
  // Both channels share one auto-reset event and either may take the request, so one success is
  // enough.
  EXPECT_TRUE(other->waitForRequest(1000ms) || mine->waitForRequest(1000ms)) << "requests still arrive";
}

}  // namespace
}  // namespace kestrimora
