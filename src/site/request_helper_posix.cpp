#include <signal.h>

#include <charconv>
#include <cstdint>

#include "base/child_pipes.h"
#include "base/files.h"
#include "base/spawn.h"
#include "base/trusted_program.h"
#include "site/request_helper.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

// Between the client and its helper, frames: a type byte, then the payload as
// a length (four bytes, little-endian) and its bytes. A payload other than a
// body piece is a list of fields, each a length and its bytes, carried as they
// are (a Location header need not be UTF-8).
enum FrameType : char {
  kReady = 'H',      // the helper can make requests
  kRequest = 'Q',    // url, deadline (steady clock, ns), body wanted ("1" or "0"), then header names and values
  kBodyPiece = 'B',  // a piece of a 200 answer's body, as received
  kAnswer = 'R',     // status, location
  kFailure = 'E',    // kind, detail
};
constexpr size_t kLengthSize = 4;
// libcurl hands the body over in pieces of at most 16 KiB and holds a header to
// 100 KiB; more than this is not a frame of ours.
constexpr size_t kFrameLimit = 1 << 20;

void appendField(std::string& bytes, std::string_view field) {
  for (size_t i = 0; i < kLengthSize; ++i) bytes.push_back(static_cast<char>((field.size() >> (8 * i)) & 0xFF));
  bytes.append(field);
}

// The length at the start of `bytes`, which holds at least kLengthSize of them.
size_t lengthAt(std::string_view bytes) {
  size_t length = 0;
  for (size_t i = 0; i < kLengthSize; ++i) length |= size_t{static_cast<unsigned char>(bytes[i])} << (8 * i);
  return length;
}

std::string fieldList(std::initializer_list<std::string_view> fields) {
  std::string bytes;
  for (std::string_view field : fields) appendField(bytes, field);
  return bytes;
}

// The fields of a payload; nothing when they do not fill it exactly.
std::optional<std::vector<std::string>> fieldsOf(std::string_view payload) {
  std::vector<std::string> fields;
  while (!payload.empty()) {
    if (payload.size() < kLengthSize) return std::nullopt;
    const size_t length = lengthAt(payload);
    payload.remove_prefix(kLengthSize);
    if (length > payload.size()) return std::nullopt;
    fields.emplace_back(payload.substr(0, length));
    payload.remove_prefix(length);
  }
  return fields;
}

template <class Number>
bool readNumber(const std::string& text, Number& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

// Writes the whole frame; false when the other side has gone (or, on the client's
// end, which never waits, when the pipe is full: a request is far smaller than a
// pipe holds and goes to a helper that reads it at once).
bool writeFrame(PipeDuplex& pipe, FrameType type, std::string_view payload) {
  std::string bytes(1, type);
  appendField(bytes, payload);
  std::string_view rest = bytes;
  return pipe.write(rest) == PipeWrite::Written;
}

// Frames as they arrive on a pipe.
class FrameReader {
 public:
  enum class Read { Frame, Nothing, Broken };

  explicit FrameReader(PipeDuplex& pipe) : pipe_(pipe) {}

  // The next frame, waiting at most `wait` for more bytes; Broken once the pipe
  // has closed or a frame's length is over the limit.
  Read next(std::chrono::milliseconds wait, char& type, std::string& payload) {
    if (const auto taken = take(type, payload)) return *taken;
    char buffer[16384];
    size_t got = 0;
    switch (pipe_.read(buffer, sizeof buffer, got, wait)) {
      case PipeRead::Closed: return Read::Broken;
      case PipeRead::Nothing: return Read::Nothing;
      case PipeRead::Data: pending_.append(buffer, got); break;
    }
    return take(type, payload).value_or(Read::Nothing);
  }

 private:
  std::optional<Read> take(char& type, std::string& payload) {
    constexpr size_t kHeader = 1 + kLengthSize;
    if (pending_.size() < kHeader) return std::nullopt;
    const size_t length = lengthAt(std::string_view(pending_).substr(1));
    if (length > kFrameLimit) return Read::Broken;
    if (pending_.size() < kHeader + length) return std::nullopt;
    type = pending_[0];
    payload = pending_.substr(kHeader, length);
    pending_.erase(0, kHeader + length);
    return Read::Frame;
  }

  PipeDuplex& pipe_;
  std::string pending_;
};

// The client's side: requests go to the helper, which answers each with the
// body's pieces, then its outcome.
class HelperClient final : public HttpsClient {
 public:
  HelperClient(pid_t helper, std::unique_ptr<PipeDuplex> pipe, const OneShotSignal* cancel)
      : helper_(helper), pipe_(std::move(pipe)), frames_(*pipe_), cancel_(cancel) {}
  ~HelperClient() override { end(); }

  // True once the helper has said that it can make requests, before `deadline`.
  bool awaitReady(Clock::time_point deadline) {
    char type = 0;
    std::string payload;
    while (!cancelled() && Clock::now() < deadline) {
      const auto read = frames_.next(kSlice, type, payload);
      if (read == FrameReader::Read::Broken) return false;
      if (read == FrameReader::Read::Frame) return type == kReady;
    }
    return false;
  }

  Response send(const std::string& url, const HeaderList& headers, Clock::time_point deadline,
                const BodySink& body) override {
    const auto failure = [&](RequestErrorKind kind, std::string detail = "") {
      end();
      return Response::failure({kind, url, std::move(detail)});
    };
    std::string request = fieldList({url, std::to_string(deadline.time_since_epoch().count()), body ? "1" : "0"});
    for (const auto& [name, value] : headers) request += fieldList({name, value});
    if (!helper_ || !writeFrame(*pipe_, kRequest, request)) return failure(RequestErrorKind::Other, kGone);
    char type = 0;
    std::string payload;
    for (;;) {
      if (cancelled()) return failure(RequestErrorKind::Cancelled);
      // The helper keeps the deadline itself; this bounds one that does not.
      if (Clock::now() > deadline + kOverrun) return failure(RequestErrorKind::DeadlineExceeded);
      const auto read = frames_.next(kSlice, type, payload);
      if (read == FrameReader::Read::Nothing) continue;
      if (read == FrameReader::Read::Broken) return failure(RequestErrorKind::Other, kGone);
      if (type == kBodyPiece) {
        if (!body) return failure(RequestErrorKind::Other, kGone);
        if (!body(payload)) return failure(RequestErrorKind::ResponseRefused);
        continue;
      }
      const auto outcome = fieldsOf(payload);
      unsigned number = 0;
      if (!outcome || outcome->size() != 2 || !readNumber((*outcome)[0], number))
        return failure(RequestErrorKind::Other, kGone);
      if (type == kAnswer) return Response::success({number, (*outcome)[1]});
      if (type == kFailure && number <= static_cast<unsigned>(RequestErrorKind::Other))
        return Response::failure({static_cast<RequestErrorKind>(number), url, (*outcome)[1]});
      return failure(RequestErrorKind::Other, kGone);
    }
  }

 private:
  static constexpr auto kSlice = 50ms;  // how often a cancel is looked at
  static constexpr auto kOverrun = 500ms;
  static constexpr const char* kGone = "the request helper has ended";

  bool cancelled() const { return cancel_ && cancel_->raised(); }

  // Ends the helper at once: nothing it holds needs an orderly end.
  void end() {
    if (!helper_) return;
    ::kill(helper_, SIGKILL);
    waitForChild(helper_);
    helper_ = 0;
  }

  pid_t helper_;
  std::unique_ptr<PipeDuplex> pipe_;
  FrameReader frames_;
  const OneShotSignal* cancel_;
};

// A client in place of a helper that must not run: each request fails,
// saying why.
class RefusingClient final : public HttpsClient {
 public:
  explicit RefusingClient(std::string why) : why_(std::move(why)) {}
  Response send(const std::string& url, const HeaderList&, Clock::time_point, const BodySink&) override {
    return Response::failure({RequestErrorKind::Other, url, why_});
  }

 private:
  std::string why_;
};

// The settings as the helper's arguments, in order: the response-header
// time-out (ms), the stall limits (idle ms, window ms, minimum bytes) and the
// extra trusted CA (may be empty).
std::vector<std::string> requestHelperArguments(const GatewaySettings& settings) {
  return {std::to_string(settings.responseHeaders.count()), std::to_string(settings.stall.idle.count()),
          std::to_string(settings.stall.window.count()), std::to_string(settings.stall.minimumBytes),
          settings.extraTrustedCa};
}

}  // namespace

std::optional<std::unique_ptr<HttpsClient>> startRequestHelper(const GatewaySettings& settings) {
  if (pathKind(settings.requestHelper) == PathKind::Missing) return std::nullopt;
  auto program = openTrustedProgram(settings.requestHelper);
  if (!program) return std::make_unique<RefusingClient>("request helper refused: " + program.error());
  auto pipes = ChildPipes::create();
  if (!pipes) return std::nullopt;
  SpawnOptions options;
  options.inherited = {static_cast<int>(pipes->child->readEnd()), static_cast<int>(pipes->child->writeEnd())};
  options.executable = program.value().get();
  const auto started = spawnProcess(settings.requestHelper, requestHelperArguments(settings), options);
  pipes->child.reset();
  if (!started) return std::nullopt;
  auto client = std::make_unique<HelperClient>(started.value(), std::move(pipes->launcher), settings.cancel);
  if (!client->awaitReady(Clock::now() + settings.overall)) return std::unique_ptr<HttpsClient>();
  return client;
}

std::optional<GatewaySettings> requestHelperSettings(const std::vector<std::string>& arguments) {
  if (arguments.size() != 5) return std::nullopt;
  uint64_t headers = 0, idle = 0, window = 0, minimum = 0;
  if (!readNumber(arguments[0], headers) || !readNumber(arguments[1], idle) || !readNumber(arguments[2], window) ||
      !readNumber(arguments[3], minimum))
    return std::nullopt;
  GatewaySettings settings;
  settings.responseHeaders = std::chrono::milliseconds(headers);
  settings.stall = {std::chrono::milliseconds(idle), std::chrono::milliseconds(window), minimum};
  settings.extraTrustedCa = arguments[4];
  return settings;
}

int serveRequests(int input, int output, const GatewaySettings& settings) {
  const auto client = makeHttpsClient(settings);
  if (!client) return 3;
  const auto pipe = PipeDuplex::adopt(input, output);
  if (!writeFrame(*pipe, kReady, "")) return 0;
  FrameReader frames(*pipe);
  char type = 0;
  std::string payload;
  for (;;) {
    const auto read = frames.next(std::chrono::hours(1), type, payload);
    if (read == FrameReader::Read::Nothing) continue;
    if (read == FrameReader::Read::Broken) return 0;
    const auto request = fieldsOf(payload);
    Clock::rep deadline = 0;
    if (type != kRequest || !request || request->size() < 3 || request->size() % 2 != 1 ||
        !readNumber((*request)[1], deadline))
      return 2;
    HeaderList headers;
    for (size_t i = 3; i < request->size(); i += 2) headers.emplace_back((*request)[i], (*request)[i + 1]);
    const BodySink sink = [&](std::string_view piece) { return writeFrame(*pipe, kBodyPiece, piece); };
    const auto response = client->send((*request)[0], headers, Clock::time_point(Clock::duration(deadline)),
                                       (*request)[2] == "1" ? sink : BodySink{});
    const std::string outcome =
        response ? fieldList({std::to_string(response.value().status), response.value().location})
                 : fieldList({std::to_string(static_cast<int>(response.error().kind)), response.error().detail});
    if (!writeFrame(*pipe, response ? kAnswer : kFailure, outcome)) return 0;
  }
}

}  // namespace kestrimora
