#pragma once
// An HTTP answer as the intro server's handlers build it, independent of the
// server library: status, headers in order, and a body that is owned, a view of
// bytes that outlive the answer (the embedded media), or pieces of both.
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrimora {

// A body sent piece after piece: views into `text`, which the body owns and
// which stays in place however the answer is moved, and into bytes that
// outlive the answer. A multipart answer of the media is its part headers and
// slices of the media, so that an answer held by a client that does not read
// costs its headers only.
struct BodyPieces {
  std::shared_ptr<const std::string> text;
  std::vector<std::string_view> pieces;
};

struct HttpReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::variant<std::string, std::string_view, BodyPieces> body;

  void set(std::string name, std::string value);
  const std::string* header(std::string_view name) const;
  // The body's bytes in order, as views that live as long as the answer.
  std::vector<std::string_view> bodyPieces() const;
  size_t bodySize() const;
};

// The plain-text error answer: text/plain, nosniff, the text and a line feed.
HttpReply plainError(unsigned status, std::string_view text);

}  // namespace kestrimora
