// Benchmark helper for instruction counts (run under callgrind): N passes of the
// window-tracking search over this machine's real windows for the family of
// ROOT (default: this process), or N polls of the page watcher against a minimal
// browser on its debugging pipes; or, for CPU time, N seconds of only what the
// launcher's two timed loops cannot do without: the tracking loop's wake-ups,
// and the page watcher's, each with one request to another process and a wake-up
// for its answer: the floor of what the launcher costs while its browser runs.
//   kestrimora_bench_passes window N [ROOT] | poll N | ticks N
#include <poll.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"
#include "base/thread_name.h"
#include "instance/app_window.h"
#include "launcher/launch_seams.h"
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

using Clock = std::chrono::steady_clock;

// Sleeps to the absolute time `at`, as cheaply as a wait can.
void sleepUntil(Clock::time_point at) {
  const auto since = at.time_since_epoch();
  timespec until{static_cast<time_t>(std::chrono::duration_cast<std::chrono::seconds>(since).count()),
                 static_cast<long>((since % std::chrono::seconds(1)).count())};
  while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &until, nullptr) == EINTR) {
  }
}

// The tracking loop's floor: a bare wake-up at each tick.
void floorWakeUps(std::chrono::milliseconds period, Clock::time_point end) {
  kestrimora::nameThisThread("tracking");
  for (auto tick = Clock::now() + period; tick < end; tick += period) sleepUntil(tick);
}

// The watcher's floor: at each tick a request of the watcher's size goes to
// another process over a pipe, and the thread wakes for its answer of the size
// of the browser's, as the watcher's exchange over the debugging pipe does.
void floorExchanges(std::chrono::milliseconds period, Clock::time_point end) {
  kestrimora::nameThisThread("page-watcher");
  int toPeer[2], fromPeer[2];
  if (pipe(toPeer) != 0 || pipe(fromPeer) != 0) std::exit(1);
  const std::string answer(400, 'a');
  const pid_t peer = fork();
  if (peer == 0) {  // system calls alone: the tracking thread may hold the allocator's lock
    close(toPeer[1]);
    close(fromPeer[0]);
    char request[4096];
    while (read(toPeer[0], request, sizeof request) > 0)
      if (write(fromPeer[1], answer.data(), answer.size()) <= 0) break;
    _exit(0);
  }
  close(toPeer[0]);
  close(fromPeer[1]);
  const std::string request(100, 'r');
  char received[4096];
  for (auto tick = Clock::now() + period; tick < end; tick += period) {
    sleepUntil(tick);
    if (write(toPeer[1], request.data(), request.size()) <= 0) break;
    pollfd readable{fromPeer[0], POLLIN, 0};
    if (poll(&readable, 1, 1000) != 1 || read(fromPeer[0], received, sizeof received) <= 0) break;
  }
  close(toPeer[1]);
  waitpid(peer, nullptr, 0);
  close(fromPeer[0]);
}

int tickSeconds(int seconds) {
  const auto end = Clock::now() + std::chrono::seconds(seconds);
  std::thread watcher(floorExchanges, kestrimora::WatcherSettings{}.period, end);
  std::thread tracking(floorWakeUps, kestrimora::kTrackingPeriod, end);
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
