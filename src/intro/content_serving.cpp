#include "intro/content_serving.h"

#include <charconv>
#include <memory>

#include "base/encoding.h"
#include "base/random.h"
#include "base/text.h"

namespace kestrimora {
namespace {

// The most parts a multipart answer holds.
constexpr size_t kMostParts = 8;

std::string_view trimOws(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

std::optional<unsigned long long> decimal(std::string_view digits) {
  unsigned long long value = 0;
  if (digits.empty()) return std::nullopt;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (ec != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

bool listHasStar(std::string_view list) {
  for (std::string_view item : splitList(list, ','))
    if (trimOws(item) == "*") return true;
  return false;
}

// The range unit of a Range header ("bytes" in "bytes=0-1"), as written.
std::string_view rangeUnit(std::string_view header) { return trimOws(header.substr(0, header.find('='))); }

std::string contentRange(const ByteRange& r, unsigned long long size) {
  return "bytes " + std::to_string(r.start) + "-" + std::to_string(r.start + r.length - 1) + "/" + std::to_string(size);
}

}  // namespace

std::optional<std::vector<ByteRange>> parseByteRanges(std::string_view header, unsigned long long size) {
  const size_t equals = header.find('=');
  if (equals == std::string_view::npos || asciiLower(rangeUnit(header)) != "bytes") return std::nullopt;
  header.remove_prefix(equals + 1);
  std::vector<ByteRange> ranges;
  bool noOverlap = false;
  for (std::string_view piece : splitList(header, ',')) {
    const std::string_view item = trimOws(piece);
    if (item.empty()) continue;
    const size_t dash = item.find('-');
    if (dash == std::string_view::npos) return std::nullopt;
    const std::string_view first = trimOws(item.substr(0, dash));
    const std::string_view last = trimOws(item.substr(dash + 1));
    ByteRange range;
    if (first.empty()) {
      // A suffix: the last N bytes. Zero of them can never be satisfied.
      const auto suffix = decimal(last);
      if (!suffix) return std::nullopt;
      if (*suffix == 0 || size == 0) {
        noOverlap = true;
        continue;
      }
      range.start = size - std::min(*suffix, size);
      range.length = size - range.start;
    } else {
      const auto from = decimal(first);
      if (!from) return std::nullopt;
      if (*from >= size) {
        noOverlap = true;
        continue;
      }
      range.start = *from;
      if (last.empty()) {
        range.length = size - range.start;
      } else {
        auto to = decimal(last);
        if (!to || *to < range.start) return std::nullopt;
        if (*to >= size) to = size - 1;
        range.length = *to - range.start + 1;
      }
    }
    ranges.push_back(range);
  }
  if (noOverlap && ranges.empty()) return std::vector<ByteRange>{};
  return ranges;
}

HttpReply serveContent(const ContentRequest& request, std::string_view bytes, const std::string& contentType,
                       HttpReply reply) {
  const bool safeMethod = request.method == "GET" || request.method == "HEAD";
  // Without validators only "*" can match an If-Match or If-None-Match list.
  if (request.ifMatch && !listHasStar(*request.ifMatch)) {
    reply.status = 412;
    reply.body = std::string();
    return reply;
  }
  if (request.ifNoneMatch && listHasStar(*request.ifNoneMatch)) {
    reply.status = safeMethod ? 304 : 412;
    reply.body = std::string();
    return reply;
  }
  if (!reply.header("Content-Type")) reply.set("Content-Type", contentType);
  const unsigned long long size = bytes.size();
  // Ranges are defined for GET (and its HEAD) in bytes only; any other unit is
  // ignored, as is a range on another method. An If-Range can never match a
  // resource without validators: whole content.
  const bool wantsRange =
      safeMethod && request.range && !request.ifRange && asciiLower(rangeUnit(*request.range)) == "bytes";
  std::vector<ByteRange> ranges;
  if (wantsRange) {
    const auto parsed = parseByteRanges(*request.range, size);
    if (!parsed || parsed->empty()) {
      HttpReply refused = plainError(416, parsed ? "invalid range: failed to overlap" : "invalid range");
      for (const auto& [name, value] : reply.headers)
        if (name == "Cache-Control") refused.set(name, value);
      refused.set("Content-Range", "bytes */" + std::to_string(size));
      return refused;
    }
    ranges = *parsed;
    unsigned long long total = 0;
    for (const ByteRange& r : ranges) total += r.length;
    // Asking for more than the whole, or in many pieces: it is sent whole, so that
    // an answer never holds more than the content and a few part headers.
    if (total > size || ranges.size() > kMostParts) ranges.clear();
  }
  reply.set("Accept-Ranges", "bytes");
  if (ranges.empty()) {
    reply.status = 200;
    reply.body = bytes;
  } else if (ranges.size() == 1) {
    reply.status = 206;
    reply.set("Content-Range", contentRange(ranges[0], size));
    reply.body = bytes.substr(ranges[0].start, ranges[0].length);
  } else {
    reply.status = 206;
    const std::string boundary = hexLower(secureRandomBytes(30).value_or(std::string(30, 'k')));
    // The part headers are written into one text first, then the pieces are
    // taken as views of it and of the content, which stays where it is.
    auto text = std::make_shared<std::string>();
    std::vector<std::pair<size_t, size_t>> heads;  // each part's header within `text`
    for (const ByteRange& r : ranges) {
      const size_t start = text->size();
      *text += (start == 0 ? "--" : "\r\n--") + boundary + "\r\n";
      *text += "Content-Range: " + contentRange(r, size) + "\r\nContent-Type: " + contentType + "\r\n\r\n";
      heads.emplace_back(start, text->size() - start);
    }
    const size_t closing = text->size();
    *text += "\r\n--" + boundary + "--\r\n";
    BodyPieces body{text, {}};
    for (size_t i = 0; i < ranges.size(); ++i) {
      body.pieces.push_back(std::string_view(*text).substr(heads[i].first, heads[i].second));
      body.pieces.push_back(bytes.substr(ranges[i].start, ranges[i].length));
    }
    body.pieces.push_back(std::string_view(*text).substr(closing));
    reply.set("Content-Type", "multipart/byteranges; boundary=" + boundary);
    reply.body = std::move(body);
  }
  reply.set("Content-Length", std::to_string(reply.bodySize()));
  return reply;
}

}  // namespace kestrimora
