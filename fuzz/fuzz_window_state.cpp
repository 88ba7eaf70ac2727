// A record that reads back writes back to itself.
#include <cstdlib>
#include <string>

#include "instance/window_state.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const auto state = kestrimora::decodeAppState(std::string_view(reinterpret_cast<const char*>(data), size));
  if (!state) return 0;
  const auto again = kestrimora::decodeAppState(kestrimora::encodeAppState(*state));
  // Only the window handle and the owner's process id are compared; a second decode that yields
  // nothing aborts too, since encoded state must stay readable.
  if (!again || again->HWND != state->HWND || again->OwnerPID != state->OwnerPID) std::abort();
  return 0;
}
