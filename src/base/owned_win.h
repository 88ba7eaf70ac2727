#pragma once
// Owners of Windows handles. Kernel objects are closed through the procedure
// table's CloseHandle; functions that fail with INVALID_HANDLE_VALUE (files,
// process snapshots) get an owner whose "none" is that value.
#include <windows.h>
// windows.h first: winhttp.h relies on its types.
#include <winhttp.h>

#include "base/owned.h"
#include "base/win32_procs.h"

namespace kestrimora {

// Mutexes, events, processes, threads: null when there is none.
struct KernelHandleTraits {
  using Handle = HANDLE;
  static Handle none() { return nullptr; }
  static void close(Handle handle) { win32::CloseHandle(handle); }
};
using OwnedHandle = Owned<KernelHandleTraits>;

// Files and snapshots: INVALID_HANDLE_VALUE when there is none.
struct FileHandleTraits {
  using Handle = HANDLE;
  static Handle none() { return INVALID_HANDLE_VALUE; }
  static void close(Handle handle) { win32::CloseHandle(handle); }
};
using OwnedFile = Owned<FileHandleTraits>;

// WinHTTP sessions, connections and requests.
struct InternetHandleTraits {
  using Handle = HINTERNET;
  static Handle none() { return nullptr; }
  static void close(Handle handle) { win32::WinHttpCloseHandle(handle); }
};
using OwnedInternet = Owned<InternetHandleTraits>;

}  // namespace kestrimora
