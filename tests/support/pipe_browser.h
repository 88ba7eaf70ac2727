#pragma once
// Plays a Chromium-family browser at the child's end of the debugging pipes:
// every command it reads is answered with the bytes that `answer` gives for the
// command's id, sent as they are, so a test can send replies, events, garbage
// or nothing. The stand-in browser and the tests share it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/child_pipes.h"

namespace kestrimora::testing {

class PipeBrowser {
 public:
  using Answer = std::function<std::string(long long id)>;
  PipeBrowser(std::unique_ptr<PipeDuplex> ends, Answer answer);
  ~PipeBrowser();
  PipeBrowser(const PipeBrowser&) = delete;
  PipeBrowser& operator=(const PipeBrowser&) = delete;

  // Closes the browser's ends, as a browser that ended would.
  void exit();
  // Whether the launcher's side closed its ends.
  bool launcherGone() const { return launcherGone_; }
  int commands() const { return commands_; }

 private:
  void serve();

  std::unique_ptr<PipeDuplex> ends_;
  Answer answer_;
  std::atomic<bool> exiting_{false};
  std::atomic<bool> launcherGone_{false};
  std::atomic<int> commands_{0};
  std::thread thread_;
};

// The reply to command `id` listing `targets` (a JSON array), ended by a NUL.
std::string targetsReply(long long id, const std::string& targets);

}  // namespace kestrimora::testing
