/*
 * Turns termination signals into one callback on a watching thread. The signals must be blocked
 * before other threads start, because new threads inherit the mask and an unblocked thread would
 * take the signal before the descriptor shows it. The watch then sleeps in poll until a signal or
 * its destructor wakes it.
 */
#include <poll.h>
#include <signal.h>
#include <sys/eventfd.h>
#include <sys/signalfd.h>

#include <thread>

#include "base/owned_fd.h"
#include "launcher/termination.h"

namespace kestrimora {
namespace {

sigset_t terminationSignals() {
  sigset_t signals;
  sigemptyset(&signals);
  for (int signal : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&signals, signal);
  return signals;
}

// The held signals arrive on a descriptor; the watch's own wake-up ends it.
class SignalWatch final : public TerminationWatch {
 public:
  SignalWatch(OwnedFd signals, OwnedFd wakeUp, std::function<void()> onRequest)
      : signals_(std::move(signals)), wakeUp_(std::move(wakeUp)), thread_([this, onRequest = std::move(onRequest)] {
          pollfd waiting[] = {{signals_.get(), POLLIN, 0}, {wakeUp_.get(), POLLIN, 0}};
          while (::poll(waiting, 2, -1) < 0 && errno == EINTR) {
          }
          // One poll and no loop: the callback runs at most once, even when the wake-up is ready
          // too.
          if (waiting[0].revents & POLLIN) onRequest();
        }) {}
  ~SignalWatch() override {
    const uint64_t one = 1;
    (void)::write(wakeUp_.get(), &one, sizeof one);
    // Waits for a running callback, so the callback must not destroy the watch.
    thread_.join();
  }

 private:
  // Declared before the thread, which reads both descriptors as soon as it starts.
  OwnedFd signals_;
  OwnedFd wakeUp_;
  std::thread thread_;
};

}  // namespace

void holdTerminationSignals() {
  const sigset_t signals = terminationSignals();
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
}

std::unique_ptr<TerminationWatch> watchTermination(std::function<void()> onRequest) {
  const sigset_t signals = terminationSignals();
  OwnedFd fd(signalfd(-1, &signals, SFD_CLOEXEC | SFD_NONBLOCK));
  OwnedFd wakeUp(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
  if (!fd || !wakeUp) return nullptr;
  return std::make_unique<SignalWatch>(std::move(fd), std::move(wakeUp), std::move(onRequest));
}

}  // namespace kestrimora
