#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "services/data_folder.h"
#include "launcher/error_box.h"

extern char** environ;

namespace kestrimora {

// On a desktop the box is a zenity dialog; without one (or without a display)
// the text goes to standard error, so it is never lost silently.
void message(const std::string& text) {
  if (!std::getenv("DISPLAY") && !std::getenv("WAYLAND_DISPLAY")) {
    std::fprintf(stderr, "%s: %s\n", kProductName, text.c_str());
    return;
  }
  const std::string title = std::string("--title=") + kProductName;
  const std::string body = "--text=" + text;
  std::vector<char*> argv{const_cast<char*>("zenity"),      const_cast<char*>("--error"),
                          const_cast<char*>("--no-markup"), const_cast<char*>(title.c_str()),
                          const_cast<char*>(body.c_str()),  nullptr};
  pid_t child = 0;
  if (posix_spawnp(&child, "zenity", nullptr, nullptr, argv.data(), environ) != 0) {
    std::fprintf(stderr, "%s: %s\n", kProductName, text.c_str());
    return;
  }
  int status = 0;
  while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
}

}  // namespace kestrimora
