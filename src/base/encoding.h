#pragma once
// Lowercase hexadecimal and standard base64 (RFC 4648, with padding).
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

std::string hexLower(std::string_view bytes);

// Nothing when the text is not canonical padded base64.
std::optional<std::string> base64Decode(std::string_view text);

}  // namespace kestrimora
