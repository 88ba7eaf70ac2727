#include "base/files.h"

#include "base/paths.h"

namespace kestrimora {

std::optional<std::string> readWholeFile(const std::string& path, size_t limit) {
  std::string content;
  if (!readFileInPieces(path, limit, [&](std::string_view piece) {
        content.append(piece);
        return true;
      }))
    return std::nullopt;
  return content;
}

bool createPrivateDirectories(const std::string& dir) {
  if (dir.empty()) return false;
  // Walk down from the root so each folder we make gets owner-only rights.
  for (const std::string& folder : folderChain(dir)) {
    if (pathKind(folder) == PathKind::Folder) continue;
    if (!createPrivateDirectory(folder) && pathKind(folder) != PathKind::Folder) return false;
  }
  return pathKind(dir) == PathKind::Folder;
}

bool replaceFile(const std::string& path, std::string_view bytes, Replacement how) {
  const std::string temporary = path + ".tmp";
  if (!writeOwnerOnlyFile(temporary, bytes)) return false;
  if (how == Replacement::RemovingFirst) removeFile(path);
  // A failed rename leaves the new content in the sibling until the next time,
  // and is reported: the file still holds the old content.
  return renameReplacing(temporary, path);
}

}  // namespace kestrimora
