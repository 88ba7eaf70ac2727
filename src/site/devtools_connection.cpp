#include "site/devtools_connection.h"

#include <algorithm>
#include <optional>

#include "base/json_reader.h"

namespace kestrimora {
namespace {

// How long one read waits before the stop is looked at again.
constexpr std::chrono::milliseconds kReadSlice{25};
constexpr size_t kChunkSize = 64 * 1024;

struct Envelope {
  std::optional<long long> id;
  std::string_view result = "null";
};

// The id of a protocol message and the text of its result, read in place: the
// result is decoded by whoever asked for it. Nothing when the message is not a
// JSON object. A repeated member counts with its last value.
std::optional<Envelope> readEnvelope(std::string_view message) {
  JsonReader in(message);
  Envelope envelope;
  const bool read = in.readObject([&](std::string_view key, JsonReader& value) {
    if (key == "id") {
      envelope.id.reset();  // an id that is no integer matches no command
      return value.next() == JsonReader::Kind::Number ? value.readNumber(envelope.id) : value.skipValue();
    }
    if (key != "result") return value.skipValue();
    const size_t start = value.position();
    if (!value.skipValue()) return false;
    envelope.result = message.substr(start, value.position() - start);
    return true;
  });
  if (!read || !in.atEnd()) return std::nullopt;
  return envelope;
}

}  // namespace

DevToolsConnection::DevToolsConnection(PipeDuplex& pipes, size_t messageLimit)
    : pipes_(pipes), messageLimit_(messageLimit), chunk_(kChunkSize) {}

bool DevToolsConnection::takeMessage() {
  for (;;) {
    const size_t end = pending_.find('\0');
    if (skipping_) {
      pending_.erase(0, end == std::string::npos ? pending_.size() : end + 1);
      if (end == std::string::npos) return false;
      skipping_ = false;
      continue;
    }
    if (end == std::string::npos) {
      // An unfinished message already over the limit is dropped as it comes.
      if (pending_.size() > messageLimit_) skipping_ = true;
      if (skipping_) continue;
      return false;
    }
    const bool withinLimit = end <= messageLimit_;
    if (withinLimit) message_.assign(pending_, 0, end);
    pending_.erase(0, end + 1);
    if (withinLimit) return true;
  }
}

DevToolsConnection::Reply DevToolsConnection::call(std::string_view method, const nlohmann::json& params,
                                                   std::chrono::steady_clock::time_point deadline,
                                                   const OneShotSignal& stop) {
  if (unsent_.empty()) {
    awaited_ = nextId_++;
    // The command after its id is the last one's text when the command repeats
    // (a poll asks the same every 1.1 s).
    if (method != lastMethod_ || params != lastParams_) {
      lastMethod_ = method;
      lastParams_ = params;
      nlohmann::json command{{"method", method}};
      if (!params.is_null()) command["params"] = params;
      commandAfterId_ = command.dump().substr(1);  // the object's members, and its end
    }
    unsent_ = "{\"id\":" + std::to_string(awaited_) + ',' + commandAfterId_ + '\0';
  }
  std::string_view rest = unsent_;
  const PipeWrite written = pipes_.write(rest);
  unsent_.erase(0, unsent_.size() - rest.size());
  if (written == PipeWrite::Closed) return {Outcome::Closed};
  if (written == PipeWrite::Full) return {Outcome::NoAnswer};
  for (;;) {
    while (takeMessage()) {
      const auto envelope = readEnvelope(message_);
      if (!envelope || envelope->id != awaited_) continue;
      // An error reply is still an answer: the browser is there, it has nothing to list.
      return {Outcome::Answered, envelope->result};
    }
    const auto now = std::chrono::steady_clock::now();
    if (stop.raised() || now >= deadline) return {Outcome::NoAnswer};
    const auto wait =
        std::min<std::chrono::milliseconds>(kReadSlice, std::chrono::ceil<std::chrono::milliseconds>(deadline - now));
    // Never more than one byte past the limit is held.
    const size_t room = std::min(chunk_.size(), messageLimit_ + 1 - std::min(pending_.size(), messageLimit_));
    size_t got = 0;
    switch (pipes_.read(chunk_.data(), room, got, wait)) {
      case PipeRead::Closed: return {Outcome::Closed};
      case PipeRead::Nothing: break;
      case PipeRead::Data: pending_.append(chunk_.data(), got); break;
    }
  }
}

}  // namespace kestrimora
