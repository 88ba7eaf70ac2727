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

// A message that is not a protocol message (not JSON, not an object, or over
// the size limit) is passed over, the oversized one without ever being held
// whole; only a pipe that closes ends the connection. At most one command is
// on its way at a time: one that the pipe did not take whole goes on at the
// next call, before anything else.
class DevToolsConnection {
 public:
  enum class Outcome {
    Answered,  // the reply to this command came; `result` holds its result, or null
    NoAnswer,  // no reply before the deadline or the stop, or the command still waits to go
    Closed,    // the pipe closed
  };
  struct Reply {
    Outcome outcome = Outcome::NoAnswer;
    // The JSON text of the reply's result ("null" when it has none), valid until
    // the next call.
    std::string_view result = "null";
  };

  // No message may be longer than `messageLimit` bytes.
  DevToolsConnection(PipeDuplex& pipes, size_t messageLimit);

  // Sends `method` with `params` (none when null), or the rest of the command
  // before it, and waits for its reply until `deadline`, or until `stop` is
  // raised. Events and late replies to earlier commands are passed over.
  Reply call(std::string_view method, const nlohmann::json& params, std::chrono::steady_clock::time_point deadline,
             const OneShotSignal& stop);

 private:
  // Moves the next whole message of the pipe's bytes read so far into
  // `message_`; false until one has come.
  bool takeMessage();

  PipeDuplex& pipes_;
  size_t messageLimit_;
  long long nextId_ = 1;
  long long awaited_ = 0;  // the command whose reply is wanted
  std::string unsent_;     // the rest of that command, which the pipe has not taken yet
  std::string lastMethod_;
  nlohmann::json lastParams_;
  std::string commandAfterId_;  // the last command's text after its id
  std::string pending_;         // bytes of messages not yet taken
  std::string message_;         // the message taken last
  bool skipping_ = false;       // passing over an oversized message up to its end
  std::vector<char> chunk_;
};

}  // namespace kestrimora
