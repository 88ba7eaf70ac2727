#pragma once
// A real Wayland desktop compositor run headless (scripts/headless-desktop):
// mutter, sway or weston, with its X server (Xwayland) unless asked without.
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrimora::testing {

class HeadlessDesktop {
 public:
  HeadlessDesktop(const std::string& compositor, bool withX11);
  // Ends the session gently, so that its X server removes its lock file.
  ~HeadlessDesktop();
  HeadlessDesktop(const HeadlessDesktop&) = delete;
  HeadlessDesktop& operator=(const HeadlessDesktop&) = delete;

  bool ready() const { return !session_.empty(); }
  // A variable of the session (WAYLAND_DISPLAY, DISPLAY, XAUTHORITY, SWAYSOCK); empty when it has none.
  std::string value(const std::string& name) const;
  // What a program started in the session gets: its variables as NAME=value,
  // with XDG_SESSION_TYPE=wayland.
  std::vector<std::string> environment() const;
  std::string log() const;

 private:
  TempDir folder_;
  std::unique_ptr<ChildProcess> script_;
  std::map<std::string, std::string> session_;
};

}  // namespace kestrimora::testing
