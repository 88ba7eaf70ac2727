#pragma once
// Small text helpers shared by the stored-file readers and the address rule.
#include <string>
#include <string_view>
#include <vector>

namespace kestrimora {

// Removes leading and trailing Unicode white space (ASCII space, tab, CR, LF,
// VT, FF, NEL, NBSP and the other Unicode space separators) from UTF-8 text.
std::string_view trimSpace(std::string_view text);

// The pieces between separators, empty ones included ("a,,b" gives three).
std::vector<std::string_view> splitList(std::string_view text, char separator);

// ASCII-only lower case; other bytes are left alone.
std::string asciiLower(std::string_view text);

// Whether the two are the same text but for ASCII case (asciiLower of each equal).
bool equalsIgnoringAsciiCase(std::string_view a, std::string_view b);

}  // namespace kestrimora
