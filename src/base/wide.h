#pragma once
// wchar_t views of the UTF-8/UTF-16 conversions, for Windows code only
// (wchar_t is a UTF-16 unit there).
#include <string>
#include <string_view>

#include "base/utf.h"

namespace kestrimora {

static_assert(sizeof(wchar_t) == sizeof(char16_t), "wide.h is for Windows code only");

inline std::wstring wide(std::string_view utf8) {
  const std::u16string units = toUtf16(utf8);
  return std::wstring(units.begin(), units.end());
}

inline std::string narrow(std::wstring_view text) {
  return toUtf8(std::u16string_view(reinterpret_cast<const char16_t*>(text.data()), text.size()));
}

}  // namespace kestrimora
