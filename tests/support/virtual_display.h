#pragma once
// A private X server (Xvfb) for tests that need real windows.
#include <memory>
#include <string>

#include "support/child_process.h"
#include "support/temp_dir.h"

namespace kestrimora::testing {

class VirtualDisplay {
 public:
  // Starts Xvfb on a display number it picks itself and waits until the server
  // says it accepts connections. A fixed number could meet a socket file that a
  // killed server left behind, and a client would then be refused before the
  // new server had replaced it. Its socket file stays in a mount of its own,
  // never in the machine's /tmp/.X11-unix; clients reach it through the
  // network namespace's socket.
  explicit VirtualDisplay(const std::string& screen = "1280x800x24");
  // Ends the server gently, so that it removes its socket and lock files.
  ~VirtualDisplay();
  VirtualDisplay(const VirtualDisplay&) = delete;
  VirtualDisplay& operator=(const VirtualDisplay&) = delete;

  bool ready() const { return !name_.empty(); }
  // ":N", for DISPLAY; empty when the server did not come up in time.
  const std::string& name() const { return name_; }

 private:
  TempDir folder_;
  std::unique_ptr<ChildProcess> server_;
  std::string name_;
};

}  // namespace kestrimora::testing
