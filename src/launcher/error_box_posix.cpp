#include <signal.h>
#include <sys/wait.h>

#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>

#include "base/executable_search.h"
#include "base/spawn.h"
#include "launcher/error_box.h"
#include "services/data_folder.h"

namespace kestrimora {
namespace {

void toStandardError(const std::string& text) { std::fprintf(stderr, "%s: %s\n", kProductName, text.c_str()); }

// Whether the child has ended, reaping it if so.
bool ended(pid_t child) {
  int status = 0;
  pid_t got;
  while ((got = waitpid(child, &status, WNOHANG)) < 0 && errno == EINTR) {
  }
  return got != 0;
}

}  // namespace

// On a desktop the box is a zenity dialog; without one (or without a display)
// the text goes to standard error, so it is never lost silently. The dialog is
// started as every child is, with the termination signals unblocked and at
// their defaults, so that a logout ends it; a request to end the launcher ends
// it too.
void message(const std::string& text, const OneShotSignal& endRequested) {
  const std::string zenity = findExecutable("zenity");
  if ((!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) || zenity.empty()) return toStandardError(text);
  const auto child =
      spawnProcess(zenity, {"--error", "--no-markup", std::string("--title=") + kProductName, "--text=" + text});
  if (!child) return toStandardError(text);
  while (!ended(child.value())) {
    if (endRequested.waitFor(std::chrono::milliseconds(100))) {
      ::kill(child.value(), SIGTERM);
      waitForChild(child.value());
      return;
    }
  }
}

}  // namespace kestrimora
