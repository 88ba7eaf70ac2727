/*
 * Runs the desktop script as a child process and learns of its session from a file of NAME=value
 * lines in a temporary folder. The constructor waits up to 30 seconds for that file and fills the
 * map that value() and environment() read; the destructor ends the script. When no file appears
 * the map stays empty, which is how ready() tells of the failure.
 */
#include "support/headless_desktop.h"

#include <signal.h>

#include <sstream>

#include "base/files.h"
#include "support/eventually.h"

namespace kestrimora::testing {

HeadlessDesktop::HeadlessDesktop(const std::string& compositor, bool withX11) {
  std::vector<std::string> argv{KESTRIMORA_SOURCE_ROOT "/scripts/headless-desktop", compositor, folder_.path()};
  if (!withX11) argv.push_back("--no-x11");
  script_ = std::make_unique<ChildProcess>(argv, folder_.file("script.out"));
  std::optional<std::string> written;
  eventually([&] { return (written = readWholeFile(folder_.file("session"))).has_value(); }, std::chrono::seconds(30));
  std::istringstream lines(written.value_or(""));
  // Splits at the first equals sign, so a value may hold more of them: A=b=c gives A the value
  // b=c.
  for (std::string line; std::getline(lines, line);)
    if (const size_t equals = line.find('='); equals != std::string::npos)
      session_[line.substr(0, equals)] = line.substr(equals + 1);
}

HeadlessDesktop::~HeadlessDesktop() {
  if (script_->started()) ::kill(script_->pid(), SIGTERM);
  script_->waitFor(std::chrono::seconds(10));
}

std::string HeadlessDesktop::value(const std::string& name) const {
  const auto found = session_.find(name);
  return found == session_.end() ? "" : found->second;
}

std::vector<std::string> HeadlessDesktop::environment() const {
  std::vector<std::string> environment{"XDG_SESSION_TYPE=wayland"};
  for (const auto& [name, value] : session_) environment.push_back(name + "=" + value);
  return environment;
}

std::string HeadlessDesktop::log() const {
  return readWholeFile(folder_.file("log")).value_or("") + readWholeFile(folder_.file("script.out")).value_or("");
}

}  // namespace kestrimora::testing
