#include <thread>

#include "base/native_thread.h"

namespace kestrimora {

struct NativeThread::Running {
  std::thread thread;
};

NativeThread::NativeThread(std::function<void()> body)
    : running_(std::make_unique<Running>(Running{std::thread(std::move(body))})) {}
NativeThread::NativeThread(NativeThread&& other) noexcept = default;
NativeThread::~NativeThread() { join(); }

void NativeThread::join() {
  if (running_ && running_->thread.joinable()) running_->thread.join();
}

}  // namespace kestrimora
