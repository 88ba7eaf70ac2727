#pragma once
// Windows test helpers: the folder of the test binaries, and a child process
// whose exit status can be read.
#include <chrono>
#include <string>
#include <vector>

namespace kestrimora::testing {

// A file beside the test binary (the helpers), or one level up (the launchers).
std::string besideTests(const std::string& name);
std::string inBuildFolder(const std::string& name);

class WinChild {
 public:
  WinChild(const std::string& program, const std::vector<std::string>& args);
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

// Waits until `condition` holds or the time is up; the last value of the condition.
template <class Condition>
bool eventually(Condition condition, std::chrono::milliseconds limit = std::chrono::seconds(20));

}  // namespace kestrimora::testing

#include <thread>

template <class Condition>
bool kestrimora::testing::eventually(Condition condition, std::chrono::milliseconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return condition();
}
