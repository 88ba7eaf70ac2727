/*
 * Passes the bytes through unchanged, as POSIX paths need no re-encoding from UTF-8.
 */
#include "support/path_interop.h"

namespace kestrimora {

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.string(); }

}  // namespace kestrimora
