// Benchmark helper for instruction counts (run under callgrind): N passes of the
// window-tracking search over this machine's real windows for the family of
// ROOT (default: this process), or N polls of the page watcher against a minimal
// browser on its debugging pipes; or, for CPU time, N seconds of only the
// wake-ups that the launcher's two timed loops make (the tracking loop's and the
// page watcher's periods), doing nothing: the floor of what the launcher costs
// while its browser runs.
//   kestrimora_bench_passes window N [ROOT] | poll N | ticks N
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/fixed_rate_ticker.h"
#include "launcher/launch_seams.h"
#include "instance/app_window.h"
#include "site/page_watcher.h"
#include "support/environment.h"
#include "support/pipe_browser.h"
#include "support/unopened_log.h"

namespace {

int pollPasses(int count) {
  const std::string dir = "/tmp/kestrimora-bench-" + std::to_string(getpid());
  kestrimora::createPrivateDirectories(dir + "/data/Kestrimora");
  kestrimora::setEnvironmentValue("LOCALAPPDATA", dir + "/data");
  kestrimora::ChildPipes pipes = *kestrimora::ChildPipes::create();
  kestrimora::OneShotSignal stop;
  const std::string intro = "http://127.0.0.1:5/intro";
  const auto app = kestrimora::testing::appWindowShowing(intro, "https://site.example/p");
  kestrimora::testing::PipeBrowser browser(std::move(pipes.child), [&](const kestrimora::testing::DevToolsCommand& c) {
    if (c.id >= count) stop.raise();
    return app(c);
  });
  const kestrimora::WatcherSettings fast{std::chrono::seconds(5), std::chrono::milliseconds(1),
                                         std::chrono::milliseconds(900), 1 << 20};
  kestrimora::watchLastPage(pipes.launcher.get(), intro, stop, kestrimora::testing::unopenedLog(), fast);
  pipes.launcher.reset();
  browser.exit();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

void idleTicks(std::chrono::milliseconds period, const kestrimora::OneShotSignal& stop) {
  kestrimora::FixedRateTicker ticker(period);
  while (!stop.waitUntil(ticker.nextTick())) ticker.taken();
}

int tickSeconds(int seconds) {
  kestrimora::OneShotSignal stop;
  std::thread watcher(idleTicks, kestrimora::WatcherSettings{}.period, std::cref(stop));
  std::thread tracking(idleTicks, kestrimora::kTrackingPeriod, std::cref(stop));
  std::this_thread::sleep_for(std::chrono::seconds(seconds));
  stop.raise();
  watcher.join();
  tracking.join();
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) return 2;
  const int count = std::atoi(argv[2]);
  if (std::string(argv[1]) == "poll") return pollPasses(count);
  if (std::string(argv[1]) == "ticks") return tickSeconds(count);
  const auto root = static_cast<uint32_t>(argc > 3 ? std::atol(argv[3]) : getpid());
  uintptr_t found = 0;
  for (int i = 0; i < count; ++i) found |= kestrimora::findAppWindow(root);
  std::puts(found == 0 ? "no window" : "window found");
  return 0;
}
