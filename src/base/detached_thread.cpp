#include "base/detached_thread.h"

#include <pthread.h>

#include <memory>
#include <system_error>

namespace kestrimora {
namespace {

// noexcept: an exception that leaves the body ends the process here, not in
// the thread library's own frames.
void* runBody(void* body) noexcept {
  const std::unique_ptr<std::function<void()>> owned(static_cast<std::function<void()>*>(body));
  (*owned)();
  return nullptr;
}

}  // namespace

void startDetachedThread(std::function<void()> body) {
  auto owned = std::make_unique<std::function<void()>>(std::move(body));
  pthread_attr_t attributes;
  pthread_attr_init(&attributes);
  pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
  pthread_t thread;
  const int error = pthread_create(&thread, &attributes, &runBody, owned.get());
  pthread_attr_destroy(&attributes);
  if (error != 0) throw std::system_error(error, std::generic_category(), "no thread could be started");
  owned.release();  // the thread's now
}

}  // namespace kestrimora
