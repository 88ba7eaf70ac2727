#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/append_file.h"
#include "base/owned_fd.h"

namespace kestrimora {
namespace {

class PosixAppendFile final : public AppendFile {
 public:
  explicit PosixAppendFile(OwnedFd fd) : fd_(std::move(fd)) {}
  bool write(std::string_view text) override {
    const ssize_t n = ::write(fd_.get(), text.data(), text.size());
    return n == static_cast<ssize_t>(text.size());
  }

 private:
  OwnedFd fd_;
};

// Never through a planted link, never held up by a FIFO, and only ever a
// regular file of the launcher's own.
std::unique_ptr<AppendFile> openWith(const std::string& path, int flags) {
  OwnedFd fd(::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | flags, 0600));
  struct stat info {};
  if (!fd || ::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode)) return nullptr;
  return std::make_unique<PosixAppendFile>(std::move(fd));
}

}  // namespace

std::unique_ptr<AppendFile> AppendFile::open(const std::string& path) { return openWith(path, 0); }
std::unique_ptr<AppendFile> AppendFile::create(const std::string& path) { return openWith(path, O_EXCL); }

}  // namespace kestrimora
