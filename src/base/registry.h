#pragma once
// Reading registry values (Windows).
#include <string>

namespace kestrimora {

// The string data of one value, unexpanded and trimmed of surrounding white
// space; empty on any failure or for a value of another type. The key is written
// with a root abbreviation ("HKCU\...", "HKCR\...", "HKLM\..."); an empty value
// name selects the key's default value.
std::string regValue(const std::string& key, const std::string& valueName);

}  // namespace kestrimora
