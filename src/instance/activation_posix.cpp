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
std::string runtimeFile(const std::string& name) {
  std::string dir = environmentValue("XDG_RUNTIME_DIR");
  if (dir.empty()) {
    dir = appDataDir();
    createPrivateDirectories(dir);
  }
  return joinPath(dir, name);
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
  const int fd = ::open(runtimeFile("kestrimora.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return {true, [] {}};
  if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    if (errno != EWOULDBLOCK) return {true, [] {}};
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

// A connection to the activation socket is the signal.
void wakeActivationListener(uintptr_t) {
  sockaddr_un address;
  if (!socketAddress(address)) return;
  const int fd = socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  // No one listening means no running launcher to wake: nothing to report.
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
