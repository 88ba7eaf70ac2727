#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "base/files.h"
#include "base/owned_fd.h"

namespace kestrimora {

std::filesystem::path pathFromUtf8(std::string_view utf8) { return std::filesystem::path(utf8); }

std::string utf8FromPath(const std::filesystem::path& path) { return path.string(); }

std::optional<std::string> readWholeFile(const std::string& path, size_t limit) {
  // Non-blocking, so that a FIFO planted at the path cannot hold the reader.
  const OwnedFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!fd) return std::nullopt;
  std::optional<std::string> content;
  struct stat info {};
  if (::fstat(fd.get(), &info) == 0 && S_ISREG(info.st_mode) &&
      static_cast<unsigned long long>(info.st_size) <= limit) {
    content.emplace();
    char chunk[4096];
    for (;;) {
      const ssize_t n = ::read(fd.get(), chunk, sizeof chunk);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0 || content->size() + static_cast<size_t>(n) > limit) {
        content.reset();  // a read error, or the file grew past the limit
        break;
      }
      if (n == 0) break;
      content->append(chunk, static_cast<size_t>(n));
    }
  }
  return content;
}

bool writeOwnerOnlyFile(const std::string& path, std::string_view bytes) {
  // Whatever stands at the path goes first, so the exclusive create below makes
  // a file of our own instead of following a planted link.
  if (::unlink(path.c_str()) != 0 && errno != ENOENT) return false;
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
  if (!fd) return false;
  bool ok = true;
  while (!bytes.empty()) {
    const ssize_t n = ::write(fd.get(), bytes.data(), bytes.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      ok = false;
      break;
    }
    bytes.remove_prefix(static_cast<size_t>(n));
  }
  // Closed by hand: a failed close can mean lost data, which the caller must hear of.
  return (::close(fd.release()) == 0) && ok;
}

bool renameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

std::string environmentValue(const std::string& name) {
  const char* value = std::getenv(name.c_str());
  return value ? value : "";
}

}  // namespace kestrimora
