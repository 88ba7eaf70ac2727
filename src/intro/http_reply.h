#pragma once
// An HTTP answer as the intro server's handlers build it, independent of the
// server library: status, headers in order, and a body that is either owned or a
// view of bytes that outlive the answer (the embedded media).
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace kestrimora {

struct HttpReply {
  unsigned status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::variant<std::string, std::string_view> body;

  void set(std::string name, std::string value);
  const std::string* header(std::string_view name) const;
  std::string_view bodyBytes() const;
};

// The plain-text error answer: text/plain, nosniff, the text and a line feed.
HttpReply plainError(unsigned status, std::string_view text);

}  // namespace kestrimora
