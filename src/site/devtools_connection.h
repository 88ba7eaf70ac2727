#pragma once
// The browser's debugging protocol over the launcher's private pipe pair: JSON
// commands and replies, each message ended by a NUL byte.
#include <chrono>
#include <cstddef>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "base/child_pipes.h"
#include "base/one_shot_signal.h"

namespace kestrimora {

class DevToolsConnection {
 public:
  enum class Outcome {
    Answered,  // the reply to this command came; `result` holds its result, or null
    NoAnswer,  // no reply before the deadline or the stop
    Broken,    // the pipe closed, or carried something that is not a protocol message
  };
  struct Reply {
    Outcome outcome = Outcome::NoAnswer;
    nlohmann::json result;
  };

  // No message may be longer than `messageLimit` bytes.
  DevToolsConnection(PipeDuplex& pipes, size_t messageLimit);

  // Sends `method` and waits for its reply until `deadline`, or until `stop` is
  // raised. Events and late replies to earlier commands are passed over.
  Reply call(std::string_view method, std::chrono::steady_clock::time_point deadline, const OneShotSignal& stop);

 private:
  PipeDuplex& pipes_;
  size_t messageLimit_;
  long long nextId_ = 1;
  std::string pending_;  // bytes of messages not yet taken
  std::vector<char> chunk_;
};

}  // namespace kestrimora
