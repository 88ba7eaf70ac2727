#pragma once
// Thread names, as debuggers, profilers and the system's process lists show them.

namespace kestrimora {

// Names the calling thread; at most 15 characters are kept on Linux.
void nameThisThread(const char* name);

}  // namespace kestrimora
