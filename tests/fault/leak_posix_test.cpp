// Thousands of window searches (the work of a tracking-loop pass) and watcher
// polls leave no growth behind (and LeakSanitizer checks the whole run at exit).
#include <gtest/gtest.h>
#include "support/heap_usage.h"

#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "instance/app_window.h"
#include "launcher/launch_sequence.h"
#include "site/page_watcher.h"
#include "support/fake_windows.h"
#include "support/pipe_browser.h"
#include "support/temp_dir.h"
#include "support/unopened_log.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

TEST(NoGrowth, TrackingLoopWindowSearches) {
  if (!testing::heapUsageKnown()) GTEST_SKIP() << "needs the sanitizer build";
  testing::FakeWindows windows;
  // The process ids run from 100 to 104 and each one's parent is the number below, so every window
  // belongs to the family of root 99; the walk up from 104 takes five steps.
  for (uintptr_t h = 1; h <= 50; ++h) windows.windows.push_back({h, static_cast<uint32_t>(100 + h % 5)});
  const ParentLookup parents = [](uint32_t pid) { return std::optional<uint32_t>(pid - 1); };
  const auto passes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      // The fake records its calls here, so without the reset that record would itself count as
      // growth.
      windows.calls.clear();
      findAppWindow(99, windows, parents);
    }
  };
  passes(200);
  const size_t warm = testing::heapInUse();
  passes(5000);
  // 64 KiB over 5000 passes is about 13 bytes a pass, so even a 16-byte block lost in each pass
  // would fail.
  EXPECT_LT(testing::heapInUse(), warm + (64u << 10));
}

TEST(NoGrowth, WatcherPolls) {
  if (!testing::heapUsageKnown()) GTEST_SKIP() << "needs the sanitizer build";
  TempDir root;
  ScopedEnv env("LOCALAPPDATA", root.path());
  createPrivateDirectories(joinPath(root.path(), "Kestrimora"));
  ChildPipes pipes = *ChildPipes::create();
  // The browser's replies are made once, so that only the watcher is measured.
  const std::string intro = "http://127.0.0.1:5/intro";
  const auto app = testing::appWindowShowing(intro, "https://site.example/p");
  const std::string list = app({0, "Target.getTargets", ""}), info = app({0, "Target.getTargetInfo", "app"});
  // Keeping everything from the first comma on drops the leading id, so the reply to command 7 is
  // {"id":7 followed by this rest.
  const std::string listRest = list.substr(list.find(',')), infoRest = info.substr(info.find(','));
  testing::PipeBrowser browser(std::move(pipes.child), [&](const testing::DevToolsCommand& command) {
    return R"({"id":)" + std::to_string(command.id) + (command.targetId.empty() ? listRest : infoRest);
  });
  OneShotSignal stop;
  const WatcherSettings fast{5s, 1ms, 500ms, 1 << 20};
  std::thread watcher([&] { watchLastPage(pipes.launcher.get(), intro, stop, testing::unopenedLog(), fast); });
  while (browser.commands() < 300) std::this_thread::sleep_for(10ms);
  const size_t warm = testing::heapInUse();
  while (browser.commands() < 2300) std::this_thread::sleep_for(10ms);
  // Read while the watcher still runs, since stopping it could free what it had piled up and hide
  // the growth.
  const size_t after = testing::heapInUse();
  stop.raise();
  watcher.join();
  // The bound leaves about 131 bytes for each of the 2000 commands between the two readings.
  EXPECT_LT(after, warm + (256u << 10)) << "2000 polls";
}

}  // namespace
}  // namespace kestrimora
