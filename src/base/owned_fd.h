#pragma once
// The owner of a POSIX file descriptor.
#include <unistd.h>

#include "base/owned.h"

namespace kestrimora {

struct FdTraits {
  using Handle = int;
  static constexpr int none() { return -1; }
  static void close(int fd) { ::close(fd); }
};
using OwnedFd = Owned<FdTraits>;

}  // namespace kestrimora
