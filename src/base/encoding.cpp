/*
 * Encodes bytes as hex, percent-escapes or base64, and decodes standard base64. The two address
 * helpers build on percentEscape with a fixed set of characters, and both base64 encoders share
 * base64With, differing only in alphabet and padding. Each function builds a new string and keeps
 * no state.
 */
#include "base/encoding.h"

#include <algorithm>

namespace kestrimora {

std::string hexLower(std::string_view bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  // Taken as unsigned, since a negative char would shift to a negative index into the digits.
  for (unsigned char b : bytes) {
    hex += kDigits[b >> 4];
    hex += kDigits[b & 0x0F];
  }
  return hex;
}

std::string percentEscape(std::string_view text, const std::function<bool(unsigned char)>& escaped) {
  static constexpr char kDigits[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (escaped(c)) {
      out += '%';
      out += kDigits[c >> 4];
      out += kDigits[c & 0x0F];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// The percent sign is not in the set, so escapes already present stay as they are: "%20 x" becomes
// "%20%20x".
std::string escapeRawCharacters(std::string_view part) {
  return percentEscape(part, [](unsigned char c) {
    return c == '[' || c == ']' || c == '{' || c == '}' || c == '|' || c == '^' || c == '`' || c == ' ' || c >= 0x80;
  });
}

std::string escapeRawUriCharacters(std::string_view uri) {
  const auto isAlpha = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); };
  size_t authority = 0;  // where a "//" authority would begin
  if (!uri.empty() && isAlpha(uri.front())) {
    // The first character that cannot belong to a scheme must be the colon; otherwise the text is
    // taken as having no scheme.
    const size_t colon = uri.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789+-.");
    if (colon != std::string_view::npos && uri[colon] == ':') authority = colon + 1;
  }
  size_t rest = authority;
  if (uri.substr(authority, 2) == "//") rest = std::min(uri.find_first_of("/?#", authority + 2), uri.size());
  return std::string(uri.substr(0, rest)) + escapeRawCharacters(uri.substr(rest));
}

namespace {

std::string base64With(std::string_view bytes, const char* alphabet, bool padded) {
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (size_t i = 0; i < bytes.size(); i += 3) {
    const size_t take = std::min<size_t>(3, bytes.size() - i);
    unsigned int group = 0;
    for (size_t k = 0; k < take; ++k)
      group |= static_cast<unsigned>(static_cast<unsigned char>(bytes[i + k])) << (16 - 8 * k);
    // Taking n bytes yields n + 1 characters: the single byte "M" (0x4D) gives indexes 19 and 16,
    // "TQ", then "==" when padded.
    for (size_t k = 0; k <= take; ++k) out += alphabet[(group >> (18 - 6 * k)) & 0x3F];
    if (padded) out.append(3 - take, '=');
  }
  return out;
}

}  // namespace

std::string base64Encode(std::string_view bytes) {
  return base64With(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/", true);
}

std::string base64UrlEncode(std::string_view bytes) {
  return base64With(bytes, "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_", false);
}

std::optional<std::string> base64Decode(std::string_view text) {
  const auto value = [](char c) -> int {
    if (c >= 'A' && c <= 'Z') return c - 'A';
    if (c >= 'a' && c <= 'z') return c - 'a' + 26;
    if (c >= '0' && c <= '9') return c - '0' + 52;
    if (c == '+') return 62;
    if (c == '/') return 63;
    return -1;
  };
  if (text.size() % 4 != 0) return std::nullopt;
  std::string out;
  out.reserve(text.size() / 4 * 3);
  for (size_t i = 0; i < text.size(); i += 4) {
    const bool last = i + 4 == text.size();
    // Padding counts only in the last group; an equals sign anywhere else fails in value().
    const int padding = last ? (text[i + 3] == '=') + (text[i + 2] == '=') : 0;
    // Refuses an equals sign followed by another character, as in "TQ=x".
    if (padding == 1 && text[i + 2] == '=') return std::nullopt;
    unsigned int group = 0;
    for (int k = 0; k < 4 - padding; ++k) {
      const int v = value(text[i + k]);
      if (v < 0) return std::nullopt;
      group |= static_cast<unsigned>(v) << (18 - 6 * k);
    }
    out += static_cast<char>(group >> 16);
    if (padding < 2) out += static_cast<char>((group >> 8) & 0xFF);
    if (padding < 1) out += static_cast<char>(group & 0xFF);
  }
  return out;
}

}  // namespace kestrimora
