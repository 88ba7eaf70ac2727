#include "base/files.h"

#include <system_error>

namespace kestrimora {

std::string joinPath(std::string_view base, std::string_view name) {
  std::string joined = utf8FromPath((pathFromUtf8(base) / pathFromUtf8(name)).lexically_normal());
  while (joined.size() > 1 && (joined.back() == '/' || joined.back() == '\\') && joined[joined.size() - 2] != ':')
    joined.pop_back();
  return joined;
}

bool createPrivateDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  const auto target = pathFromUtf8(dir);
  // Walk down from the root so each folder we make gets owner-only rights.
  std::filesystem::path partial = target.root_path();
  for (const auto& element : target.relative_path()) {
    partial /= element;
    if (std::filesystem::is_directory(partial, ec)) continue;
    if (!std::filesystem::create_directory(partial, ec) && ec) return false;
    std::filesystem::permissions(partial, std::filesystem::perms::owner_all, std::filesystem::perm_options::replace,
                                 ec);
  }
  return std::filesystem::is_directory(target, ec);
}

bool removeFile(const std::string& path) {
  std::error_code ec;
  return std::filesystem::remove(pathFromUtf8(path), ec);
}

}  // namespace kestrimora
