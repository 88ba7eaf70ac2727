/*
 * Builds a child process's argument list, descriptors, signal state and environment, starts it
 * with posix_spawn, and later collects its wait status. Descriptor changes are queued first and
 * run in the child in the order they were added, so the numbering built up along the way decides
 * where the final close begins. The argument and environment arrays only borrow strings from the
 * caller, which stay alive until posix_spawn returns.
 */
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string_view>

#include "base/spawn.h"

extern char** environ;

namespace kestrimora {

Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options) {
  std::vector<char*> argv{const_cast<char*>(program.c_str())};
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  if (options.output >= 0)
    posix_spawn_file_actions_adddup2(&actions, options.output, 1);
  else
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
  // With two inherited descriptors and an executable, the inherited ones land on 3 and 4, the
  // program on 5, its path becomes /proc/self/fd/5, and closing starts at 6.
  int next = 3;
  for (int fd : options.inherited) posix_spawn_file_actions_adddup2(&actions, fd, next++);
  // The child runs the file on its own descriptor; the system's view of that
  // descriptor is its path.
  std::string path = program;
  if (options.executable >= 0) {
    posix_spawn_file_actions_adddup2(&actions, options.executable, next);
    path = "/proc/self/fd/" + std::to_string(next++);
  }
  posix_spawn_file_actions_addclosefrom_np(&actions, next);  // nothing else reaches the child

  posix_spawnattr_t attributes;
  posix_spawnattr_init(&attributes);
  sigset_t none, defaults;
  sigemptyset(&none);
  sigemptyset(&defaults);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&defaults, signal);
  // A blocked signal stays blocked across exec, hence the empty mask; an ignored one stays
  // ignored, hence the defaults. Neither setting applies without its flag below.
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &defaults);
  posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);

  std::vector<char*> envp;
  for (char** entry = environ; *entry; ++entry) {
    const std::string_view name(*entry, std::strcspn(*entry, "="));
    // The character after the match must be "=" or the end: "PATHEXT=x" starts with PATH but does
    // not replace it.
    const auto setsName = [&](std::string_view set) {
      return set.starts_with(name) && (set.size() == name.size() || set[name.size()] == '=');
    };
    if (std::none_of(options.environment.begin(), options.environment.end(), setsName)) envp.push_back(*entry);
  }
  // Bare NAME entries have done their work by dropping the inherited value, so only NAME=value
  // entries are added.
  for (const std::string& set : options.environment)
    if (set.find('=') != std::string::npos) envp.push_back(const_cast<char*>(set.c_str()));
  envp.push_back(nullptr);

  pid_t pid = -1;
  // posix_spawn returns the error number itself, so errno is not consulted.
  const int error = posix_spawn(&pid, path.c_str(), &actions, &attributes, argv.data(), envp.data());
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (error != 0) return Result<pid_t>::failure(std::string("posix_spawn: ") + std::strerror(error));
  return Result<pid_t>::success(pid);
}

int waitForChild(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  return status;
}

}  // namespace kestrimora
