#include "base/trusted_program.h"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>

namespace kestrimora {
namespace {

// Why the file or folder on `fd` could hold another account's program; empty
// when it cannot.
std::string untrusted(int fd, bool folder) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return std::strerror(errno);
  if (folder ? !S_ISDIR(info.st_mode) : !S_ISREG(info.st_mode)) return folder ? "not a folder" : "not a regular file";
  if (info.st_uid != ::geteuid() && info.st_uid != 0) return "owned by another account";
  if (info.st_mode & (S_IWGRP | S_IWOTH)) return "writable by group or others";
  return "";
}

Result<OwnedFd> refused(const std::string& what, const std::string& why) {
  return Result<OwnedFd>::failure(what + ": " + why);
}

}  // namespace

Result<OwnedFd> openTrustedProgram(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (path.empty() || path[0] != '/' || slash + 1 == path.size()) return refused(path, "not an absolute file path");
  const std::string folderPath = slash == 0 ? "/" : path.substr(0, slash);
  const OwnedFd folder(::open(folderPath.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!folder) return refused(folderPath, std::strerror(errno));
  if (const std::string why = untrusted(folder.get(), true); !why.empty()) return refused(folderPath, why);
  // Opened in the folder just checked, never through a link, and never waiting
  // on a FIFO planted in its place.
  OwnedFd program(::openat(folder.get(), path.c_str() + slash + 1, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  if (!program) return refused(path, std::strerror(errno));
  if (const std::string why = untrusted(program.get(), false); !why.empty()) return refused(path, why);
  return Result<OwnedFd>::success(std::move(program));
}

}  // namespace kestrimora
