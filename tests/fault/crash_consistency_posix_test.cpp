// A process that keeps replacing the stored files is killed at random moments;
// the files always hold one complete record, old or new.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <random>

#include "base/files.h"
#include "base/paths.h"
#include "instance/window_state.h"
#include "site/last_visited.h"
#include "support/fake_windows.h"
#include "support/pattern.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(CrashConsistency, StoredFilesAreAlwaysWholeRecords) {
  TempDir root;
  ScopedEnv env("LOCALAPPDATA", root.path());
  createPrivateDirectories(joinPath(root.path(), "Kestrimora"));
  std::mt19937 random(20261215);
  const std::string lastVisited = R"(https://site\.example/page-\d+-x+\n)";
  const std::string windowState = R"(\{"hwnd":\d+,"owner_pid":\d+\})";
  for (int run = 0; run < 40; ++run) {
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
      testing::FakeWindows windows;
      for (uintptr_t i = 1;; ++i) {
        windows.windows = {{i, static_cast<uint32_t>(i * 7)}};
        saveLastURL("https://site.example/page-" + std::to_string(i) + "-" + std::string(i % 2000, 'x'));
        writeWindowState(i, windows);
      }
    }
    std::this_thread::sleep_for(std::chrono::microseconds(std::uniform_int_distribution<int>(200, 20000)(random)));
    kill(child, SIGKILL);
    waitpid(child, nullptr, 0);
    if (const auto stored = readWholeFile(lastURLFile())) {
      EXPECT_TRUE(testing::matchesWhole(*stored, lastVisited)) << stored->substr(0, 80);
    }
    // The state file may be missing for a moment between delete and rename, never partial.
    if (const auto state = readWholeFile(stateFile())) {
      EXPECT_TRUE(testing::matchesWhole(*state, windowState)) << *state;
    }
  }
}

}  // namespace
}  // namespace kestrimora
