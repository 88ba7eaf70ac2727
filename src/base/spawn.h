#pragma once
// Starting a program on Linux, the one way the launcher does it: standard input
// from /dev/null, standard output to a given descriptor or /dev/null, standard
// error to /dev/null, chosen descriptors placed right after them and every other
// one closed, and the signals the launcher holds back (SIGTERM, SIGINT, SIGHUP)
// given to the child unblocked and at their defaults.
#include <sys/types.h>

#include <string>
#include <vector>

#include "base/result.h"

namespace kestrimora {

struct SpawnOptions {
  int output = -1;  // the child's standard output; -1 for /dev/null
  // Placed at descriptors 3, 4, ... in this order; each must lie above those
  // places (ChildPipes makes its ends so), so that placing one never
  // overwrites another.
  std::vector<int> inherited;
  // NAME=value entries set for the child, each in place of the launcher's own
  // value of that name, and NAME entries (no "=") left out of its environment;
  // the rest of its environment is the launcher's.
  std::vector<std::string> environment;
  // A descriptor open on the program file to run, in place of the file that
  // `program` names (which then only names it to the child): what was checked
  // on it is what runs. It stays open in the child, after the inherited ones.
  int executable = -1;
};

// Starts `program` with `args` (argv[0] excluded); the child's process id, or
// the system's reason.
Result<pid_t> spawnProcess(const std::string& program, const std::vector<std::string>& args,
                           const SpawnOptions& options = {});

// Waits for the child to end, through interruptions; its wait status.
int waitForChild(pid_t pid);

}  // namespace kestrimora
