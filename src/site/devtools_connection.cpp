#include "site/devtools_connection.h"

#include <algorithm>

namespace kestrimora {
namespace {

// How long one read waits before the stop is looked at again.
constexpr std::chrono::milliseconds kReadSlice{25};
constexpr size_t kChunkSize = 64 * 1024;

}  // namespace

DevToolsConnection::DevToolsConnection(PipeDuplex& pipes, size_t messageLimit)
    : pipes_(pipes), messageLimit_(messageLimit), chunk_(kChunkSize) {}

DevToolsConnection::Reply DevToolsConnection::call(std::string_view method,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   const OneShotSignal& stop) {
  const long long id = nextId_++;
  const nlohmann::json command = {{"id", id}, {"method", method}};
  if (!pipes_.write(command.dump() + '\0')) return {Outcome::Broken, {}};
  for (;;) {
    if (const size_t end = pending_.find('\0'); end != std::string::npos) {
      if (end > messageLimit_) return {Outcome::Broken, {}};
      // Parsed from plain pointers, as every JSON of the launcher is: one parser in the executable.
      auto message = nlohmann::json::parse(pending_.data(), pending_.data() + end, nullptr, false);
      pending_.erase(0, end + 1);
      if (message.is_discarded() || !message.is_object()) return {Outcome::Broken, {}};
      const auto sender = message.find("id");
      if (sender == message.end() || !sender->is_number_integer() || sender->get<long long>() != id) continue;
      const auto result = message.find("result");
      // An error reply is still an answer: the browser is there, it has nothing to list.
      return {Outcome::Answered, result != message.end() ? std::move(*result) : nlohmann::json()};
    }
    if (pending_.size() > messageLimit_) return {Outcome::Broken, {}};
    const auto now = std::chrono::steady_clock::now();
    if (stop.raised() || now >= deadline) return {Outcome::NoAnswer, {}};
    const auto wait =
        std::min<std::chrono::milliseconds>(kReadSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    // Never more than one byte past the limit is held.
    const size_t room = std::min(chunk_.size(), messageLimit_ + 1 - pending_.size());
    size_t got = 0;
    switch (pipes_.read(chunk_.data(), room, got, wait)) {
      case PipeRead::Closed: return {Outcome::Broken, {}};
      case PipeRead::Nothing: break;
      case PipeRead::Data: pending_.append(chunk_.data(), got); break;
    }
  }
}

}  // namespace kestrimora
