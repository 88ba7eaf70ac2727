#include <windows.h>

#include "base/utf.h"
#include "base/win32_procs.h"
#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"

namespace kestrimora {
namespace {

using win32::call;
using win32::Proc;

const char16_t kMutexName[] = u"Local\\KestrimoraDesktop2026";
const char16_t kEventName[] = u"Local\\KestrimoraDesktopActivate2026V5";

}  // namespace

InstanceLock onlyOne() {
  const uintptr_t mutex = call(Proc::CreateMutexW, uintptr_t{0}, uintptr_t{1}, kMutexName);
  if (mutex == 0) return {true, [] {}};  // the launcher then runs unlocked
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    call(Proc::CloseHandle, mutex);
    requestActivation();
    return {false, [] {}};
  }
  return {true, [mutex] { call(Proc::CloseHandle, mutex); }};
}

void requestActivation() {
  const WindowStateRead recorded = readWindowState();
  if (recorded.valid) activateHWND(recorded.handle);
  constexpr uintptr_t kModifyState = 2;  // EVENT_MODIFY_STATE
  const uintptr_t event = call(Proc::OpenEventW, kModifyState, uintptr_t{0}, kEventName);
  if (event == 0) return;
  // Windows lets the process the user just started take the foreground, not the
  // running launcher; this start passes that right on, so the listener's own
  // activation is not refused.
  constexpr uintptr_t kAnyProcess = static_cast<DWORD>(-1);  // ASFW_ANY
  call(Proc::AllowSetForegroundWindow, kAnyProcess);
  call(Proc::SetEvent, event);
  call(Proc::CloseHandle, event);
}

uintptr_t createActivationEvent() {
  return call(Proc::CreateEventW, uintptr_t{0}, uintptr_t{0}, uintptr_t{0}, kEventName);
}

void closeActivationEvent(uintptr_t event) { call(Proc::CloseHandle, event); }

void wakeActivationListener(uintptr_t event) { call(Proc::SetEvent, event); }

bool waitForActivationRequest(uintptr_t event, std::chrono::milliseconds slice) {
  return call(Proc::WaitForSingleObject, event, static_cast<uintptr_t>(slice.count())) == WAIT_OBJECT_0;
}

}  // namespace kestrimora
