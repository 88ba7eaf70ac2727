#include <windows.h>

#include <vector>

#include "base/files.h"
#include "base/utf.h"
#include "base/wide.h"

namespace kestrimora {

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(wide(utf8)); }

std::string utf8FromPath(const std::filesystem::path& path) { return narrow(path.wstring()); }

bool writeOwnerOnlyFile(const std::string& path, std::string_view bytes) {
  // Windows has no owner-only mode bits; the file is simply made writable.
  const HANDLE file =
      CreateFileW(wide(path).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bool ok = true;
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<size_t>(bytes.size(), 1u << 30));
    if (!WriteFile(file, bytes.data(), chunk, &written, nullptr) || written == 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(written);
  }
  return CloseHandle(file) && ok;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(wide(from).c_str(), wide(to).c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
}

std::string environmentValue(const std::string& name) {
  const std::wstring key = wide(name);
  const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return "";
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetEnvironmentVariableW(key.c_str(), buffer.data(), needed);
  if (length == 0 || length >= needed) return "";
  return narrow(std::wstring_view(buffer.data(), length));
}

void setEnvironmentValue(const std::string& name, const std::optional<std::string>& value) {
  SetEnvironmentVariableW(wide(name).c_str(), value ? wide(*value).c_str() : nullptr);
}

}  // namespace kestrimora
