#include <windows.h>

#include "base/owned_win.h"
#include "base/win32_procs.h"
#include "instance/activation.h"
#include "instance/app_window.h"
#include "instance/window_state.h"
#include "services/stable_names.h"

namespace kestrimora {

const std::chrono::milliseconds kActivationWaitSlice{500};

namespace {

// The named event that second starts set, and a private event that only this
// launcher sets to end its listener's wait. Setting the named event for that
// would reach whichever launcher listens on it (one that runs unlocked, say).
class EventChannel final : public ActivationChannel {
 public:
  EventChannel(OwnedHandle requests, OwnedHandle wakeUp) : requests_(std::move(requests)), wakeUp_(std::move(wakeUp)) {}

  bool waitForRequest(std::chrono::milliseconds slice) override {
    const HANDLE both[] = {requests_.get(), wakeUp_.get()};
    return WaitForMultipleObjects(2, both, FALSE, static_cast<DWORD>(slice.count())) == WAIT_OBJECT_0;
  }
  void wake() override { win32::SetEvent(wakeUp_.get()); }

 private:
  OwnedHandle requests_;
  OwnedHandle wakeUp_;
};

}  // namespace

InstanceLock onlyOne() {
  OwnedHandle mutex(win32::CreateMutexW(nullptr, TRUE, kInstanceMutexName));
  if (!mutex) return InstanceLock::unlocked();
  if (GetLastError() == ERROR_ALREADY_EXISTS) {
    mutex.reset();
    requestActivation();
    return InstanceLock::handedOver();
  }
  // Only the mutex's existence matters: holding its handle is holding the lock.
  return InstanceLock::held(std::make_unique<HeldHandle<OwnedHandle>>(std::move(mutex)));
}

void requestActivation() {
  const WindowStateRead recorded = readWindowState();
  if (recorded.valid) activateHWND(recorded.handle);
  const OwnedHandle event(win32::OpenEventW(EVENT_MODIFY_STATE, FALSE, kActivationEventName));
  if (!event) return;
  // Windows lets the process the user just started take the foreground, not the
  // running launcher; this start passes that right on, so the listener's own
  // activation is not refused.
  win32::AllowSetForegroundWindow(ASFW_ANY);
  win32::SetEvent(event.get());
}

std::unique_ptr<ActivationChannel> createActivationChannel() {
  OwnedHandle requests(win32::CreateEventW(nullptr, FALSE, FALSE, kActivationEventName));
  if (!requests) return nullptr;
  OwnedHandle wakeUp(win32::CreateEventW(nullptr, FALSE, FALSE, nullptr));
  if (!wakeUp) return nullptr;
  return std::make_unique<EventChannel>(std::move(requests), std::move(wakeUp));
}

}  // namespace kestrimora
