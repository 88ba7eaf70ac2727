/*
 * Names threads through pthreads and runs a body on a std::thread that the destructor joins.
 */
#include <pthread.h>

#include <string>
#include <thread>

#include "base/native_thread.h"

namespace kestrimora {

void nameThisThread(const char* name) {
  constexpr size_t kKept = 15;  // the rest is refused, not cut
  pthread_setname_np(pthread_self(), std::string(name).substr(0, kKept).c_str());
}

struct NativeThread::Running {
  std::thread thread;
};

NativeThread::NativeThread(std::function<void()> body)
    : running_(std::make_unique<Running>(Running{std::thread(std::move(body))})) {}
NativeThread::NativeThread(NativeThread&& other) noexcept = default;
NativeThread::~NativeThread() { join(); }

// A moved-from object has no running_ and a joined thread is no longer joinable; either way this
// returns at once.
void NativeThread::join() {
  if (running_ && running_->thread.joinable()) running_->thread.join();
}

}  // namespace kestrimora
