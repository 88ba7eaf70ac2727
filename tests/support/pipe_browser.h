#pragma once
// Plays a Chromium-family browser at the child's end of the debugging pipes:
// every command it reads is answered with the bytes that `answer` gives for the
// command, sent as they are, so a test can send replies, events, garbage or
// nothing. The stand-in browser and the tests share it.
#include <atomic>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include "base/child_pipes.h"

namespace kestrimora::testing {

// A command as the browser read it.
struct DevToolsCommand {
  long long id = -1;
  std::string method;
  std::string targetId;  // its "params.targetId", if any
};

class PipeBrowser {
 public:
  using Answer = std::function<std::string(const DevToolsCommand& command)>;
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
// The reply to command `id` describing one target (a JSON object), ended by a NUL.
std::string targetInfoReply(long long id, const std::string& targetInfo);

// A browser whose app window (target "app") was opened at `intro` and now shows
// `page`, listed with `others` (further entries of the target list, each ending
// in a comma): the list shows the app window at the intro, as the first poll
// finds it, and asked about alone it shows `page`. Any other target is gone.
PipeBrowser::Answer appWindowShowing(const std::string& intro, const std::string& page, const std::string& others = "");

}  // namespace kestrimora::testing
