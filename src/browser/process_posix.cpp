/*
 * Starts the browser as a child process on Linux and decides what it needs there beyond the common
 * arguments. The additions depend on the browser kind, the effective user, the desktop session and
 * the runtime folder. They come back as data, and startProcess applies only what it is passed,
 * handing the debugging pipe over by descriptor position.
 */
#include <signal.h>
#include <unistd.h>

#include "base/environment.h"
#include "base/spawn.h"
#include "browser/browser_launch.h"
#include "browser/desktop_session.h"
#include "services/data_folder.h"
#include "services/stable_names.h"

namespace kestrimora {

PlatformBrowserLaunch platformBrowserLaunch(BrowserKind kind) {
  PlatformBrowserLaunch launch;
  const bool onXwayland = browserOnXwayland(currentDesktopSession());
  if (kind == BrowserKind::Chromium) {
    // Chromium refuses to run as root without its sandbox switched off.
    if (geteuid() == 0) launch.args = {"--no-sandbox", "--test-type"};
    // Appended after the root switches, because their assignment replaces the whole list.
    launch.args.push_back(std::string("--class=") + kWindowClassName);
    if (onXwayland) launch.args.push_back("--ozone-platform=x11");
  } else if (kind == BrowserKind::Firefox) {
    launch.args = {"--class", kWindowClassName};
    if (onXwayland) launch.environment.push_back("MOZ_ENABLE_WAYLAND=0");
  }
  // The browser keeps its session files in the runtime folder the launcher
  // uses, never in one the launcher refused.
  if (!environmentValue("XDG_RUNTIME_DIR").empty() && sessionRuntimeFolder().empty())
    launch.environment.push_back("XDG_RUNTIME_DIR");
  return launch;
}

Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args,
                                    ChildPipes* devtools, const std::vector<std::string>& environment) {
  SpawnOptions options;
  options.environment = environment;
  if (devtools) {
    static_assert(kChildInputDescriptor == 3 && kChildOutputDescriptor == 4, "the ends go in this order");
    // Position decides the number: the first entry becomes descriptor 3, which the browser reads,
    // and the second becomes 4, which it writes.
    options.inherited = {static_cast<int>(devtools->child->readEnd()), static_cast<int>(devtools->child->writeEnd())};
  }
  const auto started = spawnProcess(program, args, options);
  if (!started) return Result<BrowserProcess>::failure(started.error());
  const pid_t pid = started.value();
  // Both callbacks hold the pid by value, so they outlive this call. requestEnd only sends the
  // signal; waitForExit is what waits for the child.
  BrowserProcess process{static_cast<uint32_t>(pid), [pid] { waitForChild(pid); }, [pid] { ::kill(pid, SIGTERM); },
                         nullptr};
  // Reached only after a successful spawn, so a failed start leaves the caller's pipe ends in
  // place.
  if (devtools) keepLauncherEnds(*devtools, process);
  return Result<BrowserProcess>::success(std::move(process));
}

}  // namespace kestrimora
