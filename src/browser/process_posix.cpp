#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "browser/browser_launch.h"

extern char** environ;

namespace kestrimora {

std::vector<std::string> platformChromiumArgs() {
  if (geteuid() == 0) return {"--no-sandbox", "--test-type"};
  return {};
}

Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, 3);  // no other descriptor reaches the browser
  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Result<BrowserProcess>::failure(std::string("posix_spawn: ") + std::strerror(error));
  return Result<BrowserProcess>::success({static_cast<uint32_t>(pid), [pid] {
                                            int status = 0;
                                            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                                            }
                                          }});
}

}  // namespace kestrimora
