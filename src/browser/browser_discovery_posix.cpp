/*
 * Finds browsers on Linux by name and through the desktop's settings. The Chrome lookup tries
 * known command names with findExecutable. The default browser takes a chain of steps:
 * xdg-settings prints the id of a desktop entry, the XDG data folders are searched for that entry,
 * and the first word of its Exec line becomes the executable. The kind is then judged from that
 * executable's file name, not from the entry's id.
 */
#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>

#include "base/environment.h"
#include "base/executable_search.h"
#include "base/files.h"
#include "base/owned_fd.h"
#include "base/paths.h"
#include "base/spawn.h"
#include "base/text.h"
#include "browser/browser_discovery.h"

namespace kestrimora {
namespace {

// Runs a program and gives what it printed, or nothing when it failed.
std::optional<std::string> outputOf(const std::vector<std::string>& argv) {
  const std::string program = findExecutable(argv[0]);
  if (program.empty()) return std::nullopt;
  int pipeFds[2];
  if (pipe2(pipeFds, O_CLOEXEC) != 0) return std::nullopt;
  const OwnedFd reading(pipeFds[0]);
  OwnedFd writing(pipeFds[1]);
  SpawnOptions options;
  options.output = writing.get();
  const auto started = spawnProcess(program, {argv.begin() + 1, argv.end()}, options);
  writing.reset();  // only the child writes; its end of file is our end of output
  if (!started) return std::nullopt;
  std::string output;
  char chunk[4096];
  // Output is drained before the child is waited for: a child blocked on a full pipe would never
  // exit.
  for (ssize_t n; (n = read(reading.get(), chunk, sizeof chunk)) > 0;) output.append(chunk, static_cast<size_t>(n));
  const int status = waitForChild(started.value());
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
  return output;
}

// The Exec line of a desktop entry, looked up in the XDG data folders.
std::string desktopEntryExec(const std::string& id) {
  std::string dirs = environmentValue("XDG_DATA_HOME");
  if (dirs.empty()) dirs = joinPath(environmentValue("HOME"), ".local/share");
  const std::string system = environmentValue("XDG_DATA_DIRS");
  // The user's own folder goes first, so an entry there wins over a system one with the same id.
  dirs += ":" + (system.empty() ? std::string("/usr/local/share:/usr/share") : system);
  std::istringstream list(dirs);
  for (std::string dir; std::getline(list, dir, ':');) {
    if (dir.empty()) continue;
    const auto entry = readWholeFile(joinPath(joinPath(dir, "applications"), id));
    if (!entry) continue;
    std::istringstream lines(*entry);
    // The first Exec line in the entry counts; an entry without one lets the search go on to the
    // next folder.
    for (std::string line; std::getline(lines, line);)
      if (line.rfind("Exec=", 0) == 0) return line.substr(5);
  }
  return "";
}

// "/opt/Brave/brave-browser" is cut to "brave-browser", which contains "brave" and so gives
// Chromium. Without a slash, npos + 1 wraps to 0 and the whole text is kept.
BrowserKind posixKindOf(const std::string& executable) {
  const std::string file = asciiLower(executable.substr(executable.find_last_of('/') + 1));
  if (file.find(kChromiumName) != std::string::npos) return BrowserKind::Chromium;
  for (std::string_view name : kChromiumFamilyNames)
    if (file.find(name) != std::string::npos) return BrowserKind::Chromium;
  if (file.find("firefox") != std::string::npos) return BrowserKind::Firefox;
  return BrowserKind::Generic;
}

}  // namespace

std::string lookupChrome() {
  for (const char* name : {"google-chrome", "google-chrome-stable", "chromium", "chromium-browser"})
    if (std::string found = findExecutable(name); !found.empty()) return found;
  return "";
}

Result<BrowserChoice> defaultBrowser() {
  const auto answer = outputOf({"xdg-settings", "get", "default-web-browser"});
  const std::string id(trimSpace(answer.value_or("")));
  if (id.empty()) return Result<BrowserChoice>::failure("default browser not found");
  const std::string exec(trimSpace(desktopEntryExec(id)));
  // "firefox %u" becomes "firefox", which is then looked up as a command; "/usr/bin/firefox %u"
  // becomes a path that is used as it stands.
  std::string program = exec.substr(0, exec.find(' '));
  if (!program.empty() && program.front() != '/') program = findExecutable(program);
  if (!fileExists(program)) return Result<BrowserChoice>::failure("default browser executable not found for " + id);
  const BrowserKind kind = posixKindOf(program);
  return Result<BrowserChoice>::success({std::move(program), kind, id});
}

}  // namespace kestrimora
