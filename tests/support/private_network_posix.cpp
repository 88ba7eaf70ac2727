#include "support/private_network.h"

#include <sched.h>
#include <sys/mount.h>

#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/paths.h"

namespace kestrimora::testing {

bool enterPrivateNetwork(const std::string& hosts, const std::string& scratch) {
  const std::string content = "127.0.0.1 localhost\n::1 localhost\n" + hosts;
  // A process enters once; a later test in it (run outside ctest) finds itself
  // there already and rewrites the private file in place.
  static bool entered = false;
  if (entered) {
    FILE* file = std::fopen("/etc/hosts", "w");
    if (!file) return false;
    const bool written = std::fwrite(content.data(), 1, content.size(), file) == content.size();
    return std::fclose(file) == 0 && written;
  }
  const std::string file = joinPath(scratch, "hosts");
  if (!writeOwnerOnlyFile(file, content)) return false;
  if (unshare(CLONE_NEWNET | CLONE_NEWNS) != 0) return false;
  // Private first, so that the hosts file mounted next never shows outside.
  if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return false;
  if (mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) return false;
  entered = std::system("ip link set lo up") == 0;
  return entered;
}

}  // namespace kestrimora::testing
