#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/child_pipes.h"
#include "base/owned_fd.h"

namespace kestrimora {
namespace {

sigset_t pipeSignal() {
  sigset_t signal;
  sigemptyset(&signal);
  sigaddset(&signal, SIGPIPE);
  return signal;
}

// A write to a pipe whose reader has gone raises SIGPIPE, which would end the
// process: it is held back for good in each thread that writes to a pipe (once,
// at its first write), and taken where a write failed for it.
void holdPipeSignal() {
  thread_local bool held = false;
  if (held) return;
  const sigset_t signal = pipeSignal();
  held = pthread_sigmask(SIG_BLOCK, &signal, nullptr) == 0;
}

void takePipeSignal() {
  const sigset_t signal = pipeSignal();
  const timespec now{};
  sigtimedwait(&signal, nullptr, &now);
}

class PosixPipeDuplex final : public PipeDuplex {
 public:
  PosixPipeDuplex(OwnedFd readEnd, OwnedFd writeEnd) : read_(std::move(readEnd)), write_(std::move(writeEnd)) {}

  intptr_t readEnd() const override { return read_.get(); }
  intptr_t writeEnd() const override { return write_.get(); }

  PipeWrite write(std::string_view& bytes) override {
    holdPipeSignal();
    PipeWrite outcome = PipeWrite::Written;
    while (!bytes.empty()) {
      const ssize_t n = ::write(write_.get(), bytes.data(), bytes.size());
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        const bool full = n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK);
        if (n < 0 && errno == EPIPE) takePipeSignal();
        outcome = full ? PipeWrite::Full : PipeWrite::Closed;
        break;
      }
      bytes.remove_prefix(static_cast<size_t>(n));
    }
    return outcome;
  }

  PipeRead read(char* buffer, size_t capacity, size_t& got, std::chrono::milliseconds wait) override {
    got = 0;
    pollfd waiting{read_.get(), POLLIN, 0};
    const int ready = ::poll(&waiting, 1, static_cast<int>(wait.count()));
    if (ready == 0 || (ready < 0 && errno == EINTR)) return PipeRead::Nothing;
    if (ready < 0) return PipeRead::Closed;
    const ssize_t n = ::read(read_.get(), buffer, capacity);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) return PipeRead::Nothing;
    if (n <= 0) return PipeRead::Closed;
    got = static_cast<size_t>(n);
    return PipeRead::Data;
  }

 private:
  OwnedFd read_, write_;
};

// A pipe's two ends, each moved above the descriptors the child is given, so
// that placing one end at 3 or 4 in the child never overwrites the other.
bool makePipe(OwnedFd& readEnd, OwnedFd& writeEnd) {
  int ends[2];
  if (::pipe2(ends, O_CLOEXEC) != 0) return false;
  const OwnedFd low[2] = {OwnedFd(ends[0]), OwnedFd(ends[1])};
  constexpr int kAbove = kChildOutputDescriptor + 1;
  readEnd.reset(::fcntl(low[0].get(), F_DUPFD_CLOEXEC, kAbove));
  writeEnd.reset(::fcntl(low[1].get(), F_DUPFD_CLOEXEC, kAbove));
  return readEnd && writeEnd;
}

}  // namespace

std::unique_ptr<PipeDuplex> PipeDuplex::adopt(intptr_t readEnd, intptr_t writeEnd) {
  return std::make_unique<PosixPipeDuplex>(OwnedFd(static_cast<int>(readEnd)), OwnedFd(static_cast<int>(writeEnd)));
}

std::optional<ChildPipes> ChildPipes::create() {
  OwnedFd childInput, toChild, fromChild, childOutput;
  if (!makePipe(childInput, toChild) || !makePipe(fromChild, childOutput)) return std::nullopt;
  if (::fcntl(toChild.get(), F_SETFL, O_NONBLOCK) != 0) return std::nullopt;
  // Close-on-exec stays on the child's ends too: the process start places them
  // at 3 and 4 explicitly, and no other child may inherit them.
  ChildPipes pipes;
  pipes.launcher = std::make_unique<PosixPipeDuplex>(std::move(fromChild), std::move(toChild));
  pipes.child = std::make_unique<PosixPipeDuplex>(std::move(childInput), std::move(childOutput));
  return pipes;
}

}  // namespace kestrimora
