/*
 * Covers the record of the running window at three levels: decoding its JSON, writing and reading
 * it through the state file, and the activation listener that raises a window from it. The file
 * tests point LOCALAPPDATA at a temporary folder, so stateFile() resolves inside it. FakeWindows
 * supplies the handles with their owning processes and logs the calls made on it.
 */
#include "instance/window_state.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "instance/activation.h"
#include "support/fake_windows.h"
#include "support/temp_dir.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using testing::FakeWindows;
using testing::ScopedEnv;
using testing::TempDir;

TEST(WindowState, ReadingRules) {
  struct Case {
    const char* json;
    bool ok;
    uint64_t hwnd = 0;
    uint32_t pid = 0;
  };
  // Keys match in any letter case and the last duplicate wins, so hwnd 1 followed by HWND 5 reads
  // as 5. A null or absent field stays 0. The largest 64-bit and 32-bit values pass and one more
  // fails. 1.0 and 1e3 fail although their values are whole.
  const Case cases[] = {
      {R"({"hwnd":330,"owner_pid":912})", true, 330, 912},
      {" \n{\"HWND\":1,\"Owner_PID\":2} \t", true, 1, 2},
      {R"({"hwnd":1,"extra":{"x":[1,"a",null]},"owner_pid":2})", true, 1, 2},
      {R"({"hwnd":1,"HWND":5})", true, 5, 0},
      {R"({"hwnd":null,"owner_pid":null})", true, 0, 0},
      {"null", true, 0, 0},
      {"{}", true, 0, 0},
      {R"({"hwnd":18446744073709551615,"owner_pid":4294967295})", true, 18446744073709551615ull, 4294967295u},
      {"", false},
      {"{", false},
      {"[]", false},
      {"7", false},
      {R"("x")", false},
      {R"({"hwnd":"330"})", false},
      {R"({"hwnd":true})", false},
      {R"({"hwnd":1.0})", false},
      {R"({"hwnd":1e3})", false},
      {R"({"hwnd":-1})", false},
      {R"({"hwnd":18446744073709551616})", false},
      {R"({"owner_pid":4294967296})", false},
      {R"({"hwnd":[1]})", false},
      {R"({"hwnd":{}})", false},
      {R"({"hwnd":1} x)", false},
  };
  for (const Case& c : cases) {
    const auto state = decodeAppState(c.json);
    EXPECT_EQ(state.has_value(), c.ok) << c.json;
    // Guards the dereference: a rejected input has no state to compare.
    if (state && c.ok) {
      EXPECT_EQ(state->HWND, c.hwnd) << c.json;
      EXPECT_EQ(state->OwnerPID, c.pid) << c.json;
    }
  }
}

// root_ must stay declared before env_, whose initializer uses its path.
class WindowStateFile : public ::testing::Test {
 protected:
  // Writing does not create this folder, so it has to exist before the first write.
  WindowStateFile() { createPrivateDirectories(joinPath(root_.path(), "Kestrimora")); }
  TempDir root_;
  ScopedEnv env_{"LOCALAPPDATA", root_.path()};
  FakeWindows windows_;
};

TEST_F(WindowStateFile, WritesTheCompactRecordAndReadsItBack) {
  windows_.windows = {{330, 912}, {331, 913, "Other"}};
  EXPECT_EQ(stateFile(), joinPath(joinPath(root_.path(), "Kestrimora"), "running-window-v5.json"));
  EXPECT_FALSE(readWindowState(windows_).valid) << "no file";

  writeWindowState(330, windows_);
  EXPECT_EQ(readWholeFile(stateFile()), R"({"hwnd":330,"owner_pid":912})");
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(stateFile() + ".tmp")));
  auto read = readWindowState(windows_);
  EXPECT_EQ(read.handle, 330u);
  EXPECT_TRUE(read.valid);

  writeWindowState(777, windows_);  // no such window: the owner is 0
  EXPECT_EQ(readWholeFile(stateFile()), R"({"hwnd":777,"owner_pid":0})");
  read = readWindowState(windows_);
  EXPECT_EQ(read.handle, 777u);
  // An owner of 0 never validates, even though looking up 777 again also finds no owner.
  EXPECT_FALSE(read.valid);

  // Window 330 exists but belongs to 912, so the recorded owner 5 is a mismatch.
  writeOwnerOnlyFile(stateFile(), R"({"hwnd":330,"owner_pid":5})");
  read = readWindowState(windows_);
  EXPECT_EQ(read.handle, 330u) << "the handle is given even when it does not check out";
  EXPECT_FALSE(read.valid);

  // The quoted number makes the whole record undecodable, so even the handle is lost and reads as
  // 0, unlike the mismatch above.
  writeOwnerOnlyFile(stateFile(), R"({"hwnd":"330","owner_pid":912})");
  read = readWindowState(windows_);
  EXPECT_EQ(read.handle, 0u);
  EXPECT_FALSE(read.valid);
}

TEST_F(WindowStateFile, WritingWithoutTheFolderDoesNothingUntilItIsBack) {
  windows_.windows = {{330, 912}};
  std::filesystem::remove_all(pathFromUtf8(joinPath(root_.path(), "Kestrimora")));
  writeWindowState(330, windows_);
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(stateFile())));
  createPrivateDirectories(joinPath(root_.path(), "Kestrimora"));
  writeWindowState(330, windows_);
  EXPECT_TRUE(readWindowState(windows_).valid);
}

TEST_F(WindowStateFile, ListenerRaisesTheCurrentWindowOrTheRecordedOne) {
  windows_.windows = {{330, 912}, {440, 912}};
  writeOwnerOnlyFile(stateFile(), R"({"hwnd":440,"owner_pid":1})");  // does not check out, still tried
  CurrentWindow current;
  OneShotSignal shutdown;
  // Three requests: the loop finds the window after the first, and the third is
  // the wake-up at shutdown, which activates nothing.
  class ScriptedRequests final : public ActivationChannel {
   public:
    ScriptedRequests(CurrentWindow& current, OneShotSignal& shutdown) : current_(current), shutdown_(shutdown) {}
    bool waitForRequest(std::chrono::milliseconds slice) override {
      EXPECT_EQ(slice, kActivationWaitSlice);
      ++requests;
      // Set before the wait returns, so this request raises 330 in preference to the recorded 440.
      if (requests == 2) current_.handle = 330;
      // Raised before returning true, so the listener has to check for shutdown after the wait;
      // otherwise a third foreground call would be logged.
      if (requests == 3) shutdown_.raise();
      return true;
    }
    void wake() override {}
    int requests = 0;

   private:
    CurrentWindow& current_;
    OneShotSignal& shutdown_;
  } channel(current, shutdown);
  // The loop must have ended when this returns, because the checks below read its results without
  // joining a thread.
  startActivationListener(channel, current, shutdown, windows_);
  EXPECT_EQ(channel.requests, 3);
  std::vector<std::string> raised;
  for (const auto& call : windows_.calls)
    if (call.rfind("foreground", 0) == 0) raised.push_back(call);
  EXPECT_EQ(raised, (std::vector<std::string>{"foreground 440", "foreground 330"}));
}

}  // namespace
}  // namespace kestrimora
