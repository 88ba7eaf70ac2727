/*
 * Stores an answer's headers as an ordered list searched without regard to ASCII case, and reads
 * the three kinds of body through one list of views.
 */
#include "intro/http_reply.h"

#include "base/text.h"

namespace kestrimora {

// A replaced header keeps its position and first spelling: setting "content-type" after
// "Content-Type" changes the value alone.
void HttpReply::set(std::string name, std::string value) {
  for (auto& [existing, current] : headers)
    if (equalsIgnoringAsciiCase(existing, name)) {
      current = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

// The pointer leads into the list, so an append by set can invalidate it.
const std::string* HttpReply::header(std::string_view name) const {
  for (const auto& [existing, value] : headers)
    if (equalsIgnoringAsciiCase(existing, name)) return &value;
  return nullptr;
}

// Views of an owned string point into this reply's body.
std::vector<std::string_view> HttpReply::bodyPieces() const {
  if (const auto* owned = std::get_if<std::string>(&body)) return {*owned};
  if (const auto* view = std::get_if<std::string_view>(&body)) return {*view};
  return std::get<BodyPieces>(body).pieces;
}

size_t HttpReply::bodySize() const {
  size_t size = 0;
  for (std::string_view piece : bodyPieces()) size += piece.size();
  return size;
}

HttpReply plainError(unsigned status, std::string_view text) {
  HttpReply reply;
  reply.status = status;
  reply.set("Content-Type", "text/plain; charset=utf-8");
  reply.set("X-Content-Type-Options", "nosniff");
  reply.body = std::string(text) + "\n";
  return reply;
}

}  // namespace kestrimora
