#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>

#include "base/files.h"
#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "launcher/data_folder.h"

namespace kestrimora {
namespace {

// The session's runtime folder holds the lock and the activation socket; without
// one they sit in the data folder.
std::string runtimeFolder() {
  const std::string dir = environmentValue("XDG_RUNTIME_DIR");
  return dir.empty() ? appDataDir() : dir;
}

std::string runtimeFile(const std::string& name) { return joinPath(runtimeFolder(), name); }

int openLockFile() {
  const std::string path = runtimeFile("kestrimora.lock");
  int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  // A missing folder means that no launcher runs from it: this one goes on and
  // would create the folder next anyway. A start that is refused never gets here.
  if (fd < 0 && errno == ENOENT && createPrivateDirectories(runtimeFolder()))
    fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  return fd;
}

std::string socketPath() { return runtimeFile("kestrimora-activate.sock"); }

bool socketAddress(sockaddr_un& address) {
  const std::string path = socketPath();
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

}  // namespace

// An advisory lock held for the launcher's life: a killed launcher's lock goes
// with its process, so stale files never block a new start.
InstanceLock onlyOne() {
  const int fd = openLockFile();
  if (fd < 0) return {true, [] {}};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    const int error = errno;
    ::close(fd);
    if (error != EWOULDBLOCK) return {true, [] {}};
    requestActivation();
    return {false, [] {}};
  }
  return {true, [fd] { ::close(fd); }};
}

void requestActivation() {
  const WindowStateRead recorded = readWindowState();
  if (recorded.valid) activateHWND(recorded.handle);
  wakeActivationListener(0);
}

// A connection to the activation socket is the signal. The connect never waits:
// a full queue means that the listener has wake-ups pending already, and no one
// listening means no running launcher to wake; neither is reported.
void wakeActivationListener(uintptr_t) {
  sockaddr_un address;
  if (!socketAddress(address)) return;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  if (fd < 0) return;
  (void)connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
  ::close(fd);
}

// The handle is the listening socket's descriptor plus one, so that 0 stays "none".
uintptr_t createActivationEvent() {
  sockaddr_un address;
  if (!socketAddress(address)) return 0;
  ::unlink(address.sun_path);  // left behind by a launcher that was killed
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  if (bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || listen(fd, 8) != 0) {
    ::close(fd);
    return 0;
  }
  return static_cast<uintptr_t>(fd) + 1;
}

void closeActivationEvent(uintptr_t event) {
  ::close(static_cast<int>(event - 1));
  ::unlink(socketPath().c_str());
}

bool waitForActivationRequest(uintptr_t event, std::chrono::milliseconds slice) {
  pollfd waiting{static_cast<int>(event - 1), POLLIN, 0};
  if (poll(&waiting, 1, static_cast<int>(slice.count())) <= 0) return false;
  const int request = accept4(waiting.fd, nullptr, nullptr, SOCK_CLOEXEC);
  if (request < 0) return false;
  ::close(request);
  return true;
}

}  // namespace kestrimora
