#include <fcntl.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>

#include <cerrno>
#include <cstring>

#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/owned_fd.h"
#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "services/data_folder.h"

namespace kestrimora {

const std::chrono::milliseconds kActivationWaitSlice = std::chrono::hours(24);

namespace {

// The session's runtime folder holds the lock and the activation socket when
// it may; otherwise, as without one, they sit in the data folder.
std::string runtimeFolder() {
  const std::string dir = sessionRuntimeFolder();
  return dir.empty() ? appDataDir() : dir;
}

std::string socketPath() { return joinPath(runtimeFolder(), "kestrimora-activate.sock"); }

bool socketAddress(sockaddr_un& address) {
  const std::string path = socketPath();
  if (path.size() >= sizeof address.sun_path) return false;
  std::memset(&address, 0, sizeof address);
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.c_str(), path.size());
  return true;
}

// The lock file, opened without following a planted link or waiting on a FIFO;
// anything but a regular file there gives no lock.
OwnedFd openLockFile(const std::string& folder) {
  const std::string path = joinPath(folder, "kestrimora.lock");
  constexpr int kFlags = O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK;
  OwnedFd fd(::open(path.c_str(), kFlags, 0600));
  struct stat info {};
  if (fd && (::fstat(fd.get(), &info) != 0 || !S_ISREG(info.st_mode))) fd.reset();
  return fd;
}

// Second starts connect to a Unix socket; the launcher's own wake-up is an
// eventfd that nobody else can reach.
class SocketChannel final : public ActivationChannel {
 public:
  SocketChannel(OwnedFd listener, OwnedFd wakeUp) : listener_(std::move(listener)), wakeUp_(std::move(wakeUp)) {}
  ~SocketChannel() override { ::unlink(socketPath().c_str()); }

  bool waitForRequest(std::chrono::milliseconds slice) override {
    pollfd waiting[] = {{listener_.get(), POLLIN, 0}, {wakeUp_.get(), POLLIN, 0}};
    if (poll(waiting, 2, static_cast<int>(slice.count())) <= 0) return false;
    if (waiting[1].revents & POLLIN) {
      uint64_t count = 0;
      (void)::read(wakeUp_.get(), &count, sizeof count);
    }
    if (!(waiting[0].revents & POLLIN)) return false;
    const OwnedFd request(accept4(listener_.get(), nullptr, nullptr, SOCK_CLOEXEC));
    // Out of descriptors the pending request stays ready and cannot be taken:
    // a pause (that the wake-up still ends) keeps the listener from spinning.
    if (!request && (errno == EMFILE || errno == ENFILE || errno == ENOBUFS || errno == ENOMEM)) {
      pollfd wake{wakeUp_.get(), POLLIN, 0};
      (void)poll(&wake, 1, static_cast<int>(kBusyPause.count()));
    }
    return static_cast<bool>(request);  // the connection itself is the request
  }
  void wake() override {
    const uint64_t one = 1;
    (void)::write(wakeUp_.get(), &one, sizeof one);
  }

 private:
  static constexpr std::chrono::milliseconds kBusyPause{200};
  OwnedFd listener_;
  OwnedFd wakeUp_;
};

}  // namespace

InstanceLock onlyOne() {
  // A missing folder means that no launcher runs from it: this one goes on and
  // would create the folder next anyway. A start that is refused never gets here.
  std::string folder = runtimeFolder();
  if (isAbsolutePath(folder) && pathKind(folder) == PathKind::Missing) {
    createPrivateDirectories(folder);
    folder = runtimeFolder();  // made by another account meanwhile: the data folder instead
    if (isAbsolutePath(folder) && pathKind(folder) == PathKind::Missing) createPrivateDirectories(folder);
  }
  // The data folder, when it is relative or not this user's own: the start
  // goes on without a lock, and ends at the data folder's box.
  if (!isAbsolutePath(folder) || !privateFolder(folder)) return InstanceLock::unlocked();
  OwnedFd fd = openLockFile(folder);
  // A lock that cannot be had is never run without: another copy may hold
  // what was planted there. The start ends as a second copy's would.
  if (!fd || flock(fd.get(), LOCK_EX | LOCK_NB) != 0) {
    fd.reset();
    requestActivation();
    return InstanceLock::handedOver();
  }
  // An advisory lock held while the file stays open: a killed launcher's lock
  // goes with its process, so stale files never block a new start.
  return InstanceLock::held(std::make_unique<HeldHandle<OwnedFd>>(std::move(fd)));
}

// A connection to the activation socket is the request. The connect never
// waits: a full queue means that requests are pending already, and no one
// listening means no running launcher to ask; neither is reported.
void requestActivation() {
  const WindowStateRead recorded = readWindowState();
  if (recorded.valid) activateHWND(recorded.handle);
  sockaddr_un address;
  if (!socketAddress(address)) return;
  const OwnedFd fd(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
  if (fd) (void)connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

std::unique_ptr<ActivationChannel> createActivationChannel() {
  sockaddr_un address;
  if (!socketAddress(address)) return nullptr;
  ::unlink(address.sun_path);  // left behind by a launcher that was killed
  OwnedFd listener(socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  OwnedFd wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!listener || !wakeUp) return nullptr;
  if (bind(listener.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener.get(), 8) != 0)
    return nullptr;
  return std::make_unique<SocketChannel>(std::move(listener), std::move(wakeUp));
}

}  // namespace kestrimora
