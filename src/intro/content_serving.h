#pragma once
// Serving bytes from memory with byte ranges and conditional requests, as a
// server without validators (no modification time, no entity tag) answers them.
#include <optional>
#include <string>
#include <string_view>

#include "intro/http_reply.h"

namespace kestrimora {

struct ContentRequest {
  std::string method;
  std::optional<std::string> range;
  std::optional<std::string> ifRange;
  std::optional<std::string> ifMatch;
  std::optional<std::string> ifNoneMatch;
};

struct ByteRange {
  unsigned long long start = 0;
  unsigned long long length = 0;
};

// Parses a Range header against a size. Nothing for a malformed header; an
// empty list when no range overlaps the content.
std::optional<std::vector<ByteRange>> parseByteRanges(std::string_view header, unsigned long long size);

// The answer for `bytes` with the given content type; `reply` may carry headers
// set earlier (Cache-Control), which are kept. The body is views of `bytes`,
// which must outlive the answer, and of a multipart answer's own part headers.
HttpReply serveContent(const ContentRequest& request, std::string_view bytes, const std::string& contentType,
                       HttpReply reply = {});

}  // namespace kestrimora
