#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>

#include "base/paths.h"
#include "browser/browser_launch.h"

namespace kestrimora {

// Chromium marks a profile in use with the link "SingletonLock", whose target
// is "<host name>-<process id>" of the browser that holds it.
bool profileInUse(const std::string& profile) {
  char target[512];
  const ssize_t length = ::readlink(joinPath(profile, "SingletonLock").c_str(), target, sizeof target);
  if (length <= 0 || static_cast<size_t>(length) == sizeof target) return false;
  const std::string_view text(target, static_cast<size_t>(length));
  const size_t dash = text.rfind('-');
  char host[256] = {};
  if (dash == std::string_view::npos || ::gethostname(host, sizeof host - 1) != 0 || text.substr(0, dash) != host)
    return false;  // held on another machine, or not a lock we can judge
  pid_t pid = 0;
  const std::string_view digits = text.substr(dash + 1);
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), pid);
  if (ec != std::errc() || end != digits.data() + digits.size() || pid <= 0) return false;
  return ::kill(pid, 0) == 0 || errno == EPERM;
}

}  // namespace kestrimora
