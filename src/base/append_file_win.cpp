/*
 * Appends text to a file through a Win32 handle: both factories go through openWith, differing
 * only in the disposition they pass, and the object returned owns the handle.
 */
#include <windows.h>

#include "base/append_file.h"
#include "base/owned_win.h"
#include "base/wide.h"

namespace kestrimora {
namespace {

class WindowsAppendFile final : public AppendFile {
 public:
  explicit WindowsAppendFile(OwnedFile file) : file_(std::move(file)) {}
  bool write(std::string_view text) override {
    DWORD written = 0;
    // A short write returns false though its first bytes are already in the file, so repeating the
    // whole text would duplicate them.
    return WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
  }

 private:
  OwnedFile file_;
};

// FILE_APPEND_DATA alone makes every write land at the current end of the file.
std::unique_ptr<AppendFile> openWith(const std::string& path, DWORD disposition) {
  // Full sharing lets others read, append to, rename or delete the file while this handle is open.
  OwnedFile file(CreateFileW(wide(path).c_str(), FILE_APPEND_DATA,
                             FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, disposition,
                             FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return nullptr;
  return std::make_unique<WindowsAppendFile>(std::move(file));
}

}  // namespace

// OPEN_ALWAYS keeps an existing file's content.
std::unique_ptr<AppendFile> AppendFile::open(const std::string& path) { return openWith(path, OPEN_ALWAYS); }
std::unique_ptr<AppendFile> AppendFile::create(const std::string& path) { return openWith(path, CREATE_NEW); }

}  // namespace kestrimora
