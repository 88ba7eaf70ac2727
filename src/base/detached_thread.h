#pragma once
// A thread that nobody joins, for work that ends by itself (a dial within its
// time-out, a name lookup that cannot be cancelled).
#include <functional>

namespace kestrimora {

// Runs `body` on a thread of its own, started already detached. Not a
// std::thread detached after its start: with MinGW's thread library
// (winpthreads) a detach that comes after the thread's body returned but before
// the thread has ended gives the thread's record back twice, and two later
// threads then share one record: one runs with the other's state, which the
// other has freed (seen under Wine as a jump into the heap). An exception that
// leaves `body` ends the process, as on a std::thread. Throws std::system_error
// when no thread can be started.
void startDetachedThread(std::function<void()> body);

}  // namespace kestrimora
