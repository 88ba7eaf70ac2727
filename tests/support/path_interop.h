#pragma once
// UTF-8 paths to and from std::filesystem, for the tests; the launcher links
// none of std::filesystem.
#include <filesystem>
#include <string>
#include <string_view>

namespace kestrimora {

std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

}  // namespace kestrimora
