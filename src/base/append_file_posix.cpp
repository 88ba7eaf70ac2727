#include <fcntl.h>
#include <unistd.h>

#include <cstdint>

#include "base/append_file.h"

namespace kestrimora {

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
  if (fd < 0) return nullptr;
  return std::unique_ptr<AppendFile>(new AppendFile(fd));
}

AppendFile::~AppendFile() { ::close(static_cast<int>(handle_)); }

bool AppendFile::write(std::string_view text) {
  const ssize_t n = ::write(static_cast<int>(handle_), text.data(), text.size());
  return n == static_cast<ssize_t>(text.size());
}

}  // namespace kestrimora
