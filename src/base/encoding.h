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

// Percent-escapes the characters that browsers leave raw in the path, query and
// fragment of the addresses they report and that servers send raw in Location
// ("[]{}|^`"), which RFC 3986 parsers refuse. The scheme and the authority (where
// an IPv6 literal's brackets belong) are kept as they are.
std::string escapeRawUriCharacters(std::string_view uri);

// Nothing when the text is not canonical padded base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kestrimora
