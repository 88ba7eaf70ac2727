#include <pthread.h>

#include <string>

#include "base/thread_name.h"

namespace kestrimora {

void nameThisThread(const char* name) {
  constexpr size_t kKept = 15;  // the rest is refused, not cut
  pthread_setname_np(pthread_self(), std::string(name).substr(0, kKept).c_str());
}

}  // namespace kestrimora
