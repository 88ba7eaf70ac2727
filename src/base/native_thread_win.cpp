/*
 * Runs a body on a thread from CreateThread and names threads through a procedure looked up in
 * kernel32.dll.
 */
#include <windows.h>

#include <stdexcept>
#include <string>

#include "base/native_thread.h"
#include "base/win32_procs.h"

namespace kestrimora {

struct NativeThread::Running {
  std::function<void()> body;
  HANDLE handle = nullptr;
};

namespace {

// Windows 10 1607 and later; MinGW's headers do not declare it.
const win32::DynamicProc<HRESULT (*)(HANDLE, PCWSTR)> setThreadDescription(L"kernel32.dll", "SetThreadDescription");

DWORD WINAPI runBody(void* running) {
  static_cast<std::function<void()>*>(running)->operator()();
  return 0;
}

}  // namespace

void nameThisThread(const char* name) {
  const std::string narrow(name);
  // Widens byte by byte, so only ASCII names come through unchanged.
  setThreadDescription(GetCurrentThread(), std::wstring(narrow.begin(), narrow.end()).c_str());
}

NativeThread::NativeThread(std::function<void()> body) : running_(std::make_unique<Running>()) {
  running_->body = std::move(body);
  // The thread uses the body inside the heap-allocated Running, whose address survives a move of
  // the owner; join() in the destructor keeps it alive until the body returns.
  running_->handle = CreateThread(nullptr, 0, &runBody, &running_->body, 0, nullptr);
  if (!running_->handle) throw std::runtime_error("no thread could be started");
}
NativeThread::NativeThread(NativeThread&& other) noexcept = default;
NativeThread::~NativeThread() { join(); }

void NativeThread::join() {
  if (!running_ || !running_->handle) return;
  WaitForSingleObject(running_->handle, INFINITE);
  CloseHandle(running_->handle);
  // Makes a second join(), such as the destructor's, do nothing.
  running_->handle = nullptr;
}

}  // namespace kestrimora
