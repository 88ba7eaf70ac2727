// Kept apart from the launcher's own file code, so that the launcher links none
// of std::filesystem; the tests use it.
#include "base/files.h"

namespace kestrimora {

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace kestrimora
