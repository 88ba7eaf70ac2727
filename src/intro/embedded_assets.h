#pragma once
// The media built into the executable: served from memory, never unpacked to disk.
#include <optional>
#include <string_view>

namespace kestrimora {

// The bytes of "icon.ico", "splash.jpg" or "splash.mp4"; nothing for other names.
std::optional<std::string_view> embeddedAsset(std::string_view name);

}  // namespace kestrimora
