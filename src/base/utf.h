#pragma once
// UTF-8 is the text of the program; UTF-16 exists only at the Windows procedures.
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

// Converts UTF-8 to UTF-16. Malformed input becomes U+FFFD rather than failing,
// so a damaged text still reaches the system in a recognisable form.
std::u16string toUtf16(std::string_view utf8);

// Converts UTF-16 to UTF-8; unpaired surrogates become U+FFFD.
std::string toUtf8(std::u16string_view utf16);

// Appends the UTF-8 bytes of one code point (at most U+10FFFF).
void appendUtf8(std::string& out, char32_t codePoint);

// A NUL-terminated UTF-16 copy for the wide-character procedures, or nothing when
// the text holds a NUL (the system would silently cut it there).
std::optional<std::u16string> utf16(std::string_view text);

}  // namespace kestrimora
