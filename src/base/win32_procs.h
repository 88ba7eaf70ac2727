#pragma once
// The user32, kernel32, ntdll and WinHTTP procedures that the launcher calls by name,
// each with its own type. Each is looked up once, at its first use, and reused for the
// rest of the run; the lookup is safe when several threads reach the same
// procedure at once. A procedure that its library lacks behaves as a failed
// call: it returns 0 (FALSE, null).
#include <windows.h>
#include <winhttp.h>
#include <winternl.h>

#include <atomic>
#include <mutex>

namespace kestrimora::win32 {

template <class Fn>
class DynamicProc;

template <class R, class... Args>
class DynamicProc<R (*)(Args...)> {
 public:
  constexpr DynamicProc(const wchar_t* library, const char* name) : library_(library), name_(name) {}
  DynamicProc(const DynamicProc&) = delete;
  DynamicProc& operator=(const DynamicProc&) = delete;

  using Fn = R (*)(Args...);

  R operator()(Args... args) const {
    const Fn fn = address();
    return fn ? fn(args...) : R{};
  }
  // How many times the procedure was looked up: tests show that concurrent
  // first uses share one lookup.
  int lookups() const { return lookups_.load(); }

  // The procedure's address, or null when its library lacks it.
  Fn address() const {
    std::call_once(once_, [this] {
      lookups_.fetch_add(1);
      // LoadLibraryW keeps the library mapped for the life of the process, which
      // is what an address kept for the whole run needs.
      if (const HMODULE module = LoadLibraryW(library_))
        address_ = reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(module, name_)));
    });
    return address_;
  }

 private:
  const wchar_t* library_;
  const char* name_;
  mutable std::once_flag once_;
  mutable Fn address_ = nullptr;
  mutable std::atomic<int> lookups_{0};
};

#define KESTRIMORA_DYNAMIC_PROC(library, name) \
  inline constinit DynamicProc<decltype(&::name)> name { L##library, #name }

KESTRIMORA_DYNAMIC_PROC("user32.dll", MessageBoxW);
KESTRIMORA_DYNAMIC_PROC("user32.dll", GetSystemMetrics);
KESTRIMORA_DYNAMIC_PROC("user32.dll", EnumWindows);
KESTRIMORA_DYNAMIC_PROC("user32.dll", GetWindowThreadProcessId);
KESTRIMORA_DYNAMIC_PROC("user32.dll", GetWindow);
KESTRIMORA_DYNAMIC_PROC("user32.dll", GetClassNameW);
KESTRIMORA_DYNAMIC_PROC("user32.dll", IsWindow);
KESTRIMORA_DYNAMIC_PROC("user32.dll", IsWindowVisible);
KESTRIMORA_DYNAMIC_PROC("user32.dll", IsIconic);
KESTRIMORA_DYNAMIC_PROC("user32.dll", ShowWindow);
KESTRIMORA_DYNAMIC_PROC("user32.dll", SetForegroundWindow);
KESTRIMORA_DYNAMIC_PROC("user32.dll", BringWindowToTop);
KESTRIMORA_DYNAMIC_PROC("user32.dll", GetWindowTextLengthW);
KESTRIMORA_DYNAMIC_PROC("user32.dll", AllowSetForegroundWindow);
KESTRIMORA_DYNAMIC_PROC("kernel32.dll", CreateMutexW);
KESTRIMORA_DYNAMIC_PROC("kernel32.dll", CloseHandle);
KESTRIMORA_DYNAMIC_PROC("kernel32.dll", CreateEventW);
KESTRIMORA_DYNAMIC_PROC("kernel32.dll", OpenEventW);
KESTRIMORA_DYNAMIC_PROC("kernel32.dll", SetEvent);
KESTRIMORA_DYNAMIC_PROC("kernel32.dll", WaitForSingleObject);
// A process's own record of its parent, for the app window's family.
KESTRIMORA_DYNAMIC_PROC("ntdll.dll", NtQueryInformationProcess);
// WinHTTP serves only the gateway exchange and the update check: an offline start never loads it,
// nor the TLS and certificate libraries that it brings along.
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpOpen);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpCrackUrl);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpConnect);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpOpenRequest);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpSetTimeouts);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpSetOption);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpSendRequest);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpReceiveResponse);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpQueryHeaders);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpReadData);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpQueryDataAvailable);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpCloseHandle);
KESTRIMORA_DYNAMIC_PROC("winhttp.dll", WinHttpSetStatusCallback);

#undef KESTRIMORA_DYNAMIC_PROC

}  // namespace kestrimora::win32
