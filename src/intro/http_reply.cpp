#include "intro/http_reply.h"

#include "base/text.h"

namespace kestrimora {

void HttpReply::set(std::string name, std::string value) {
  for (auto& [existing, current] : headers)
    if (asciiLower(existing) == asciiLower(name)) {
      current = std::move(value);
      return;
    }
  headers.emplace_back(std::move(name), std::move(value));
}

const std::string* HttpReply::header(std::string_view name) const {
  for (const auto& [existing, value] : headers)
    if (asciiLower(existing) == asciiLower(name)) return &value;
  return nullptr;
}

std::string_view HttpReply::bodyBytes() const {
  if (const auto* owned = std::get_if<std::string>(&body)) return *owned;
  return std::get<std::string_view>(body);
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
