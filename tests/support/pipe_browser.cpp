/*
 * Answers NUL-ended JSON commands from a pipe on a thread of its own, which runs until exit(), a
 * closed pipe or a failed write. serve() cuts the incoming bytes into commands and sends back the
 * answer function's text. appWindowShowing builds such a function with the help of the two reply
 * makers.
 */
#include "support/pipe_browser.h"

#include <nlohmann/json.hpp>

namespace kestrimora::testing {

// thread_ is the last member, so the pipes, the answer function and the flags are ready when
// serve() starts.
PipeBrowser::PipeBrowser(std::unique_ptr<PipeDuplex> ends, Answer answer)
    : ends_(std::move(ends)), answer_(std::move(answer)), thread_([this] { serve(); }) {}

PipeBrowser::~PipeBrowser() { exit(); }

void PipeBrowser::exit() {
  exiting_ = true;
  // Joined before the pipes are released, because serve() uses them until it returns. A second
  // call, as from the destructor, finds nothing to join.
  if (thread_.joinable()) thread_.join();
  ends_.reset();
}

void PipeBrowser::serve() {
  std::string pending;
  char chunk[4096];
  while (!exiting_) {
    size_t got = 0;
    const PipeRead read = ends_->read(chunk, sizeof chunk, got, std::chrono::milliseconds(20));
    if (read == PipeRead::Closed) {
      launcherGone_ = true;
      return;
    }
    pending.append(chunk, got);
    // One read may bring part of a command or several, so an unfinished tail stays in pending for
    // the next read.
    for (size_t end; (end = pending.find('\0')) != std::string::npos;) {
      // With exceptions off, bad JSON gives a value that is no object; the answer function then
      // sees id -1 and empty texts.
      const auto command = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      ++commands_;
      DevToolsCommand read;
      if (command.is_object()) {
        read.id = command.value("id", -1LL);
        read.method = command.value("method", "");
        const auto params = command.find("params");
        if (params != command.end() && params->is_object()) read.targetId = params->value("targetId", "");
      }
      const std::string reply = answer_(read);
      std::string_view rest = reply;
      if (!reply.empty() && ends_->write(rest) != PipeWrite::Written) return;
    }
  }
}

std::string targetsReply(long long id, const std::string& targets) {
  // The NUL is added as a one-character string, since a "\0" literal would count as empty.
  return R"({"id":)" + std::to_string(id) + R"(,"result":{"targetInfos":)" + targets + "}}" + std::string(1, '\0');
}

std::string targetInfoReply(long long id, const std::string& targetInfo) {
  return R"({"id":)" + std::to_string(id) + R"(,"result":{"targetInfo":)" + targetInfo + "}}" + std::string(1, '\0');
}

PipeBrowser::Answer appWindowShowing(const std::string& intro, const std::string& page, const std::string& others) {
  const auto entry = [](const std::string& url) {
    return R"({"targetId":"app","type":"page","url":)" + nlohmann::json(url).dump() + R"(,"title":"Site"})";
  };
  // Copies the texts, because the returned function outlives the parameters.
  return [=](const DevToolsCommand& command) {
    if (command.method == "Target.getTargets") return targetsReply(command.id, "[" + others + entry(intro) + "]");
    if (command.targetId == "app") return targetInfoReply(command.id, entry(page));
    return R"({"id":)" + std::to_string(command.id) + R"(,"error":{"code":-32602,"message":"No target"}})" +
           std::string(1, '\0');
  };
}

}  // namespace kestrimora::testing
