#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "base/files.h"
#include "base/owned_fd.h"

namespace kestrimora {
namespace {

// Non-blocking, so that a FIFO planted at the path cannot hold the reader.
OwnedFd openForReading(const std::string& path) {
  return OwnedFd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
}

}  // namespace

bool readFileInPieces(const std::string& path, size_t limit, const FilePieceSink& sink) {
  const OwnedFd fd = openForReading(path);
  if (!fd) return false;
  struct stat info {};
  if (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode) || static_cast<unsigned long long>(info.st_size) > limit)
    return false;
  // Read up to the size fstat gave, without a last read to find the end; a
  // file that tells no size (the kernel's own, under /proc) is read to its end.
  const auto size = static_cast<size_t>(info.st_size);
  size_t total = 0;
  char chunk[65536];
  for (;;) {
    if (size > 0 && total == size) return true;
    const ssize_t n = ::read(fd.get(), chunk, size > 0 ? std::min(sizeof chunk, size - total) : sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || total + static_cast<size_t>(n) > limit) return false;  // a read error, or it grew past the limit
    if (n == 0) return true;
    total += static_cast<size_t>(n);
    if (!sink(std::string_view(chunk, static_cast<size_t>(n)))) return false;
  }
}

RepeatedFileRead::RepeatedFileRead(std::string path, size_t limit) : path_(std::move(path)), limit_(limit) {}

RepeatedFileRead::~RepeatedFileRead() {
  if (held_ >= 0) ::close(held_);
}

std::optional<std::string> RepeatedFileRead::read() {
  struct stat named {};
  if (::stat(path_.c_str(), &named) != 0 || !S_ISREG(named.st_mode) ||
      static_cast<unsigned long long>(named.st_size) > limit_)
    return std::nullopt;
  if (held_ < 0 || named.st_dev != device_ || named.st_ino != inode_) {
    // Another file stands at the path now (replaced by a rename): it is opened
    // as readWholeFile opens one, and checked to be the file the stat saw.
    OwnedFd opened = openForReading(path_);
    struct stat info {};
    if (!opened || ::fstat(opened.get(), &info) != 0 || info.st_dev != named.st_dev || info.st_ino != named.st_ino)
      return std::nullopt;
    if (held_ >= 0) ::close(held_);
    held_ = opened.release();
    device_ = named.st_dev;
    inode_ = named.st_ino;
  }
  // Up to the size the stat gave, as readWholeFile reads; less when the file
  // was cut short meanwhile.
  std::string content(static_cast<size_t>(named.st_size), '\0');
  size_t total = 0;
  while (total < content.size()) {
    const ssize_t n = ::pread(held_, content.data() + total, content.size() - total, static_cast<off_t>(total));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return std::nullopt;
    if (n == 0) break;
    total += static_cast<size_t>(n);
  }
  content.resize(total);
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

PathKind pathKind(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) == 0) return S_ISDIR(info.st_mode) ? PathKind::Folder : PathKind::File;
  return errno == ENOENT || errno == ENOTDIR ? PathKind::Missing : PathKind::Unknown;
}

bool sameFile(const std::string& a, const std::string& b) {
  struct stat first {};
  struct stat second {};
  return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

bool createPrivateDirectory(const std::string& dir) {
  // The mode is set again after the umask has had its say.
  return ::mkdir(dir.c_str(), 0700) == 0 && ::chmod(dir.c_str(), 0700) == 0;
}

bool privateFolder(const std::string& dir) {
  // Judged on the folder itself, opened without following a link planted at
  // its path: a link's target is whatever another account chose.
  const OwnedFd folder(::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  struct stat info {};
  return folder && ::fstat(folder.get(), &info) == 0 && S_ISDIR(info.st_mode) && info.st_uid == ::geteuid() &&
         (info.st_mode & (S_IWGRP | S_IWOTH)) == 0;
}

bool removeFile(const std::string& path) { return ::remove(path.c_str()) == 0; }

bool renameReplacing(const std::string& from, const std::string& to) {
  return std::rename(from.c_str(), to.c_str()) == 0;
}

}  // namespace kestrimora
