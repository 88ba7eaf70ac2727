#include "support/pipe_browser.h"

#include <nlohmann/json.hpp>

namespace kestrimora::testing {

PipeBrowser::PipeBrowser(std::unique_ptr<PipeDuplex> ends, Answer answer)
    : ends_(std::move(ends)), answer_(std::move(answer)), thread_([this] { serve(); }) {}

PipeBrowser::~PipeBrowser() { exit(); }

void PipeBrowser::exit() {
  exiting_ = true;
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
    for (size_t end; (end = pending.find('\0')) != std::string::npos;) {
      const auto command = nlohmann::json::parse(pending.substr(0, end), nullptr, false);
      pending.erase(0, end + 1);
      ++commands_;
      const long long id = command.is_object() ? command.value("id", -1LL) : -1;
      const std::string reply = answer_(id);
      std::string_view rest = reply;
      if (!reply.empty() && ends_->write(rest) != PipeWrite::Written) return;
    }
  }
}

std::string targetsReply(long long id, const std::string& targets) {
  return R"({"id":)" + std::to_string(id) + R"(,"result":{"targetInfos":)" + targets + "}}" + std::string(1, '\0');
}

}  // namespace kestrimora::testing
