#include "support/virtual_display.h"

#include <signal.h>

#include <fstream>

#include "support/eventually.h"

namespace kestrimora::testing {
namespace {

// Xvfb writes the display number as a line of its own to -displayfd once it
// listens; its diagnostics share the file, so only an all-digit line counts.
std::string reportedDisplay(const std::string& outputFile) {
  std::ifstream output(outputFile);
  std::string line;
  while (std::getline(output, line)) {
    if (!line.empty() && line.find_first_not_of("0123456789") == std::string::npos) return ":" + line;
  }
  return "";
}

}  // namespace

VirtualDisplay::VirtualDisplay(const std::string& screen) {
  const std::string output = folder_.file("xvfb.out");
  // Its socket file stays in a mount of its own (scripts/private-xvfb says why).
  server_ = std::make_unique<ChildProcess>(
      std::vector<std::string>{KESTRIMORA_SOURCE_ROOT "/scripts/private-xvfb", "-displayfd", "1", "-screen", "0",
                               screen, "-nolisten", "tcp"},
      output);
  eventually(
      [&] {
        name_ = reportedDisplay(output);
        return ready();
      },
      std::chrono::seconds(10));
}

VirtualDisplay::~VirtualDisplay() {
  if (server_->started()) ::kill(server_->pid(), SIGTERM);
  server_->waitFor(std::chrono::seconds(5));
}

}  // namespace kestrimora::testing
