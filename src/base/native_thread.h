#pragma once
// A thread of the system's own kind, joined when its owner ends. On Windows a
// plain system thread: threads of the C++ runtime's thread library
// (winpthreads) that make WinHTTP requests beside the connectivity probe's
// were seen, under Wine, to leave that library's own records of its threads
// broken (a join that finds no such thread, a new thread started with a freed
// state). Elsewhere a std::thread.
#include <functional>
#include <memory>

namespace kestrimora {

// Names the calling thread as debuggers, profilers and the system's process
// lists show it; at most 15 characters are kept on Linux.
void nameThisThread(const char* name);

class NativeThread {
 public:
  explicit NativeThread(std::function<void()> body);
  NativeThread(NativeThread&& other) noexcept;
  NativeThread& operator=(NativeThread&&) = delete;
  ~NativeThread();

  // Waits for the body to return; once only, then it does nothing.
  void join();

 private:
  struct Running;
  std::unique_ptr<Running> running_;
};

}  // namespace kestrimora
