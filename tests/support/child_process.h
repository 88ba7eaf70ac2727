#pragma once
// Starting and ending helper programs (a real browser, a stand-in) from tests.
#include <chrono>
#include <string>
#include <vector>

namespace kestrimora::testing {

class ChildProcess {
 public:
  // Starts argv[0] (searched along PATH) with its standard streams on /dev/null,
  // or appended to `outputFile` when one is given.
  explicit ChildProcess(const std::vector<std::string>& argv, const std::string& outputFile = "");
  ~ChildProcess();  // kills the child's process group if it still runs
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  bool started() const { return pid_ > 0; }
  int pid() const { return pid_; }
  // Exit status, or -1 when it did not end in time.
  int waitFor(std::chrono::milliseconds timeout);
  void kill();

 private:
  int pid_ = -1;
  bool reaped_ = false;
  int status_ = -1;
};

}  // namespace kestrimora::testing
