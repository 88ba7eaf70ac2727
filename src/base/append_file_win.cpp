#include <windows.h>

#include <cstdint>

#include "base/append_file.h"
#include "base/wide.h"

namespace kestrimora {

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path) {
  // FILE_APPEND_DATA alone makes every write land at the current end of the file.
  const HANDLE file =
      CreateFileW(wide(path).c_str(), FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                  OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return nullptr;
  return std::unique_ptr<AppendFile>(new AppendFile(reinterpret_cast<std::intptr_t>(file)));
}

AppendFile::~AppendFile() { CloseHandle(reinterpret_cast<HANDLE>(handle_)); }

bool AppendFile::write(std::string_view text) {
  DWORD written = 0;
  return WriteFile(reinterpret_cast<HANDLE>(handle_), text.data(), static_cast<DWORD>(text.size()), &written,
                   nullptr) &&
         written == text.size();
}

}  // namespace kestrimora
