#include <fcntl.h>
#include <signal.h>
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

Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args,
                                    const PipeDuplex* childEnds) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  for (int fd = 0; fd <= 2; ++fd)
    posix_spawn_file_actions_addopen(&actions, fd, "/dev/null", fd == 0 ? O_RDONLY : O_WRONLY, 0);
  int firstClosed = 3;
  if (childEnds) {
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(childEnds->readEnd()), kChildInputDescriptor);
    posix_spawn_file_actions_adddup2(&actions, static_cast<int>(childEnds->writeEnd()), kChildOutputDescriptor);
    firstClosed = kChildOutputDescriptor + 1;
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, firstClosed);  // no other descriptor reaches the browser

  // The launcher holds back the signals it ends on; the browser starts with
  // none held back and those at their defaults.
  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  pid_t pid = -1;
  const int error = posix_spawn(&pid, program.c_str(), &actions, &attributes, argv.data(), environ);
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Result<BrowserProcess>::failure(std::string("posix_spawn: ") + std::strerror(error));
  return Result<BrowserProcess>::success({static_cast<uint32_t>(pid),
                                          [pid] {
                                            int status = 0;
                                            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
                                            }
                                          },
                                          [pid] { ::kill(pid, SIGTERM); }, nullptr});
}

}  // namespace kestrimora
