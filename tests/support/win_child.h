#pragma once
// Windows test helpers: the folder of the test binaries, and a child process
// whose exit status can be read.
#include <chrono>
#include <string>
#include <vector>

#include "support/eventually.h"

namespace kestrimora::testing {

// A file beside the test binary (the helpers), or one level up (the launchers).
std::string besideTests(const std::string& name);
std::string inBuildFolder(const std::string& name);

class WinChild {
 public:
  // How the child's token stands: as this process's, or as a user's program
  // that Explorer starts under UAC, not elevated (the linked limited token of
  // an elevated one, which Wine's processes all are).
  enum class Token { Inherited, Limited };
  WinChild(const std::string& program, const std::vector<std::string>& args, Token token = Token::Inherited);
  ~WinChild();
  WinChild(const WinChild&) = delete;
  WinChild& operator=(const WinChild&) = delete;
  bool started() const { return process_ != nullptr; }
  unsigned long pid() const { return pid_; }
  // The exit status, or -1 when the process did not end in time.
  long waitFor(std::chrono::milliseconds timeout);

 private:
  void* process_ = nullptr;
  unsigned long pid_ = 0;
};

}  // namespace kestrimora::testing
