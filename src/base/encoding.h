#pragma once
// Lowercase hexadecimal, percent-escapes and standard base64 (RFC 4648, with padding).
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

std::string hexLower(std::string_view bytes);

// Each byte for which `escaped` holds becomes "%" and two upper-case hex digits.
std::string percentEscape(std::string_view text, const std::function<bool(unsigned char)>& escaped);

// Percent-escapes what browsers leave raw in a path, query or fragment and RFC
// 3986 parsers refuse: "[]{}|^`", the space, and the bytes of UTF-8 letters.
std::string escapeRawCharacters(std::string_view part);

// The same for a whole address: percent-escapes what browsers leave raw in the path, query and fragment of the
// addresses they report and what servers send raw in Location ("[]{}|^`", the
// space, and the bytes of UTF-8 letters such as a Persian path), which RFC 3986
// parsers refuse; a browser following such an address escapes them the same
// way. The scheme and the authority (where an IPv6 literal's brackets belong)
// are kept as they are.
std::string escapeRawUriCharacters(std::string_view uri);

// Standard base64, padded.
std::string base64Encode(std::string_view bytes);
// Base64 with the URL alphabet ("-", "_") and no padding, as a query's value carries it.
std::string base64UrlEncode(std::string_view bytes);

// Nothing when the text is not canonical padded base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kestrimora
