#include "support/fake_x_server.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstring>

namespace kestrimora::testing {
namespace {

std::string socketPath(unsigned display) { return "/tmp/.X11-unix/X" + std::to_string(display); }

socklen_t addressOf(const std::string& path, sockaddr_un& address) {
  address = {};
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
}

// The child's life, on system calls alone (it was forked from a process with
// threads). A byte on `ready` once it listens, a byte on `seen` for each
// request it reads.
[[noreturn]] void serve(const std::string& path, FakeXAnswer answer, std::optional<uid_t> account, int ready,
                        int seen) {
  // The raw calls change this thread's credentials, the child's only one.
  if (account && (syscall(SYS_setgid, *account) != 0 || syscall(SYS_setuid, *account) != 0)) _exit(1);
  sockaddr_un address;
  const socklen_t length = addressOf(path, address);
  const int listener = ::socket(AF_UNIX, SOCK_STREAM, 0);
  // The peer's credentials that clients see are those of the listen() call.
  if (listener < 0 || ::bind(listener, reinterpret_cast<const sockaddr*>(&address), length) != 0 ||
      ::listen(listener, 0) != 0)
    _exit(1);
  if (::write(ready, "r", 1) != 1) _exit(1);
  if (answer == FakeXAnswer::NeverAccepts)
    for (;;) ::pause();
  // Accepted, answered: the first byte of a set-up answer, 0 refused, 1 accepted.
  const char reply[8] = {answer == FakeXAnswer::Accepts ? '\1' : '\0', 0, 11, 0, 0, 0, 0, 0};
  for (;;) {
    const int client = ::accept(listener, nullptr, nullptr);  // kept open: a closed one would answer
    if (client < 0) continue;
    char request[256];
    if (::read(client, request, sizeof request) <= 0) continue;
    (void)::write(seen, "s", 1);
    if (answer != FakeXAnswer::Silent) (void)::send(client, reply, sizeof reply, MSG_NOSIGNAL);
  }
}

}  // namespace

FakeXServer::FakeXServer(unsigned display, FakeXAnswer answer, std::optional<uid_t> account, bool socketFile) {
  const std::string path = socketFile ? socketPath(display) : std::string(1, '\0') + socketPath(display);
  if (socketFile) {
    ::mkdir("/tmp/.X11-unix", 01777);
    socketFile_ = path;
  }
  int readyPipe[2], seenPipe[2];
  if (::pipe2(readyPipe, O_CLOEXEC) != 0) return;
  if (::pipe2(seenPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
    ::close(readyPipe[0]);
    ::close(readyPipe[1]);
    return;
  }
  const OwnedFd readyRead(readyPipe[0]), readyWrite(readyPipe[1]), seenWrite(seenPipe[1]);
  seen_ = OwnedFd(seenPipe[0]);
  pid_ = ::fork();
  if (pid_ == 0) serve(path, answer, account, readyWrite.get(), seenWrite.get());
  if (pid_ < 0) return;
  pollfd listening{readyRead.get(), POLLIN, 0};
  char byte;
  ready_ = ::poll(&listening, 1, 5000) == 1 && ::read(readyRead.get(), &byte, 1) == 1;
  if (!ready_ || answer != FakeXAnswer::NeverAccepts) return;
  // Fill the queue, so that a connection meets a full one as it would after
  // enough clients had come.
  sockaddr_un address;
  const socklen_t length = addressOf(path, address);
  for (int i = 0; i < 16; ++i) {
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0) return;
    queued_.push_back(std::move(fd));
  }
  ready_ = false;  // a queue that never filled
}

FakeXServer::~FakeXServer() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  if (!socketFile_.empty()) ::unlink(socketFile_.c_str());
}

int FakeXServer::requestsSeen() const {
  int count = 0;
  char bytes[64];
  for (ssize_t n; (n = ::read(seen_.get(), bytes, sizeof bytes)) > 0;) count += static_cast<int>(n);
  return count;
}

unsigned unusedXDisplay() {
  for (unsigned display = 6000 + static_cast<unsigned>(::getpid()) % 3000;; ++display) {
    sockaddr_un address;
    const std::string abstract = std::string(1, '\0') + socketPath(display);
    const socklen_t length = addressOf(abstract, address);
    const OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0));
    struct stat file;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) != 0 && errno == ECONNREFUSED &&
        ::lstat(socketPath(display).c_str(), &file) != 0)
      return display;
  }
}

}  // namespace kestrimora::testing
