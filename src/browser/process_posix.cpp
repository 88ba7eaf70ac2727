#include <signal.h>
#include <unistd.h>

#include "base/spawn.h"
#include "browser/browser_launch.h"

namespace kestrimora {

std::vector<std::string> platformChromiumArgs() {
  if (geteuid() == 0) return {"--no-sandbox", "--test-type"};
  return {};
}

Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args,
                                    ChildPipes* devtools) {
  SpawnOptions options;
  if (devtools) {
    static_assert(kChildInputDescriptor == 3 && kChildOutputDescriptor == 4, "the ends go in this order");
    options.inherited = {static_cast<int>(devtools->child->readEnd()), static_cast<int>(devtools->child->writeEnd())};
  }
  const auto started = spawnProcess(program, args, options);
  if (!started) return Result<BrowserProcess>::failure(started.error());
  const pid_t pid = started.value();
  BrowserProcess process{static_cast<uint32_t>(pid), [pid] { waitForChild(pid); }, [pid] { ::kill(pid, SIGTERM); },
                         nullptr};
  if (devtools) keepLauncherEnds(*devtools, process);
  return Result<BrowserProcess>::success(std::move(process));
}

}  // namespace kestrimora
