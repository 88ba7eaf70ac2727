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
                                    const PipeDuplex* childEnds) {
  SpawnOptions options;
  if (childEnds) {
    static_assert(kChildInputDescriptor == 3 && kChildOutputDescriptor == 4, "the ends go in this order");
    options.inherited = {static_cast<int>(childEnds->readEnd()), static_cast<int>(childEnds->writeEnd())};
  }
  const auto started = spawnProcess(program, args, options);
  if (!started) return Result<BrowserProcess>::failure(started.error());
  const pid_t pid = started.value();
  return Result<BrowserProcess>::success(
      {static_cast<uint32_t>(pid), [pid] { waitForChild(pid); }, [pid] { ::kill(pid, SIGTERM); }, nullptr});
}

}  // namespace kestrimora
