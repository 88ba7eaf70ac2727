#pragma once
// One launcher per user session: the instance lock, the hand-over of a second
// start to the running launcher, and the running launcher's listener.
#include <chrono>
#include <cstdint>
#include <functional>

#include "base/one_shot_signal.h"
#include "instance/current_window.h"
#include "instance/window_system.h"
#include "launcher/launch_sequence.h"

namespace kestrimora {

inline constexpr std::chrono::milliseconds kActivationWaitSlice{500};

// Takes the lock, or, when another launcher holds it, asks that one to bring its
// window forward and says so (proceed == false).
InstanceLock onlyOne();

// The second launcher's hand-over: raise the recorded window itself, then signal
// the running launcher.
void requestActivation();

// The activation signal of the running launcher (a named event on Windows); 0
// when it cannot be made.
uintptr_t createActivationEvent();
void closeActivationEvent(uintptr_t event);

// Signals the event from inside the running launcher, to wake its listener.
void wakeActivationListener(uintptr_t event);

// Platform: waits up to `slice` for an activation request on the event.
bool waitForActivationRequest(uintptr_t event, std::chrono::milliseconds slice);

// The listener's body: until `shutdown`, each request raises the current window,
// or the recorded one while no window is known yet.
void startActivationListener(const std::function<bool(std::chrono::milliseconds)>& waitForRequest,
                             CurrentWindow& currentWindow, const OneShotSignal& shutdown,
                             WindowSystem& windows = systemWindows());

}  // namespace kestrimora
