#pragma once
// A file opened for appending: every write goes to the end, in one system call.
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kestrimora {

class AppendFile {
 public:
  // Opens or creates the file (owner-only 0600 for a new file); null on failure.
  static std::unique_ptr<AppendFile> open(const std::string& path);
  ~AppendFile();
  AppendFile(const AppendFile&) = delete;
  AppendFile& operator=(const AppendFile&) = delete;

  // One write of the whole text; false when the system refused or wrote less.
  bool write(std::string_view text);

 private:
  explicit AppendFile(std::intptr_t handle) : handle_(handle) {}
  std::intptr_t handle_;
};

}  // namespace kestrimora
