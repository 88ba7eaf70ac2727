#include <windows.h>

#include <optional>
#include <utility>
#include <vector>

#include "base/files.h"
#include "base/owned_win.h"
#include "base/utf.h"
#include "base/wide.h"

namespace kestrimora {

bool readFileInPieces(const std::string& path, size_t limit, const FilePieceSink& sink) {
  // A folder cannot be opened this way; pipes and devices are refused below.
  const OwnedFile file(CreateFileW(wide(path).c_str(), GENERIC_READ,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  LARGE_INTEGER size{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(file.get(), &size) ||
      static_cast<unsigned long long>(size.QuadPart) > limit)
    return false;
  size_t total = 0;
  std::vector<char> chunk(65536);
  for (;;) {
    DWORD n = 0;
    if (!ReadFile(file.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &n, nullptr) || total + n > limit)
      return false;  // a read error, or the file grew past the limit
    if (n == 0) return true;
    total += n;
    if (!sink(std::string_view(chunk.data(), n))) return false;
  }
}

RepeatedFileRead::RepeatedFileRead(std::string path, size_t limit) : path_(std::move(path)), limit_(limit) {}

RepeatedFileRead::~RepeatedFileRead() = default;

std::optional<std::string> RepeatedFileRead::read() { return readWholeFile(path_, limit_); }

bool writeOwnerOnlyFile(const std::string& path, std::string_view bytes) {
  // Whatever stands at the path goes first, so the new file is one of our own
  // rather than the target of a planted link. Windows has no owner-only mode
  // bits; the file is simply made writable.
  const std::wstring name = wide(path);
  if (!DeleteFileW(name.c_str()) && GetLastError() != ERROR_FILE_NOT_FOUND) return false;
  OwnedFile file(CreateFileW(name.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  bool ok = true;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file.get(), bytes.data(), chunk, &written, nullptr) || written == 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(written);
  }
  // Closed by hand: a failed close can mean lost data, which the caller must hear of.
  return CloseHandle(file.release()) && ok;
}

PathKind pathKind(const std::string& path) {
  const auto missingOrUnknown = [] {
    const DWORD error = GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? PathKind::Missing : PathKind::Unknown;
  };
  DWORD attributes = GetFileAttributesW(wide(path).c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return missingOrUnknown();
  if (attributes & FILE_ATTRIBUTE_REPARSE_POINT) {
    // The attributes are the link's own: opening the path follows it to what it
    // names, and a link to nothing is missing.
    const OwnedFile target(CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                       nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!target) return missingOrUnknown();
    if (!GetFileInformationByHandle(target.get(), &info)) return PathKind::Unknown;
    attributes = info.dwFileAttributes;
  }
  return (attributes & FILE_ATTRIBUTE_DIRECTORY) ? PathKind::Folder : PathKind::File;
}

bool sameFile(const std::string& a, const std::string& b) {
  const auto identity = [](const std::string& path) -> std::optional<BY_HANDLE_FILE_INFORMATION> {
    // No access rights are needed to ask who a file is; folders open with backup semantics.
    const OwnedFile file(CreateFileW(wide(path).c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                     nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    BY_HANDLE_FILE_INFORMATION info{};
    if (!file || !GetFileInformationByHandle(file.get(), &info)) return std::nullopt;
    return info;
  };
  const auto first = identity(a), second = identity(b);
  return first && second && first->dwVolumeSerialNumber == second->dwVolumeSerialNumber &&
         first->nFileIndexHigh == second->nFileIndexHigh && first->nFileIndexLow == second->nFileIndexLow;
}

// Windows has no owner-only mode bits: a folder under the user's profile is
// already the user's alone.
bool createPrivateDirectory(const std::string& dir) { return CreateDirectoryW(wide(dir).c_str(), nullptr) != 0; }

bool privateFolder(const std::string& dir) { return pathKind(dir) == PathKind::Folder; }

bool removeFile(const std::string& path) {
  const std::wstring name = wide(path);
  return DeleteFileW(name.c_str()) || RemoveDirectoryW(name.c_str());
}

bool renameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

}  // namespace kestrimora
