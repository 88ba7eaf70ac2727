#pragma once
// The user32 and kernel32 procedures that the launcher calls by name. Each is
// looked up once, at its first use, and reused for the rest of the run; the
// lookup is safe when several threads reach the same procedure at once.
// Every argument and result is a pointer-width integer.
#include <cstdint>
#include <type_traits>

namespace kestrimora::win32 {

enum class Proc {
  MessageBoxW,
  EnumWindows,
  GetWindowThreadProcessId,
  GetWindow,
  GetClassNameW,
  IsWindow,
  IsWindowVisible,
  IsIconic,
  ShowWindow,
  SetForegroundWindow,
  BringWindowToTop,
  GetWindowTextLengthW,
  AllowSetForegroundWindow,
  CreateMutexW,
  CloseHandle,
  CreateEventW,
  OpenEventW,
  SetEvent,
  WaitForSingleObject,
  Count
};

// The address of the procedure, or null when its library lacks it.
void* procAddress(Proc proc);

// How many times a procedure has been looked up in its library; tests use it to
// show that concurrent first uses share one lookup.
int lookupCount(Proc proc);

template <class T>
uintptr_t toWord(T value) {
  static_assert(std::is_integral_v<T> || std::is_pointer_v<T>, "procedure arguments are integers or pointers");
  if constexpr (std::is_pointer_v<T>)
    return reinterpret_cast<uintptr_t>(value);
  else
    return static_cast<uintptr_t>(value);
}

// Calls the procedure; 0 when it could not be found. x86-64 Windows has a single
// calling convention, so one signature of pointer-width words serves every entry.
template <class... Args>
uintptr_t call(Proc proc, Args... args) {
  using Fn = uintptr_t (*)(decltype(toWord(args))...);
  void* address = procAddress(proc);
  if (!address) return 0;
  return reinterpret_cast<Fn>(address)(toWord(args)...);
}

}  // namespace kestrimora::win32
