#pragma once
// One launcher per user session: the instance lock, the hand-over of a second
// start to the running launcher, and the running launcher's activation channel
// and listener.
#include <chrono>
#include <memory>

#include "base/one_shot_signal.h"
#include "instance/current_window.h"
#include "instance/instance_lock.h"
#include "instance/window_system.h"

namespace kestrimora {

// The longest single wait of the listener before it looks at the shutdown
// signal again: 500 ms on the Windows event. The Linux channel's waits need no
// slices, since wake() ends them at once; there a slice is a day, and the
// listener costs nothing while nobody starts a second launcher.
extern const std::chrono::milliseconds kActivationWaitSlice;

// Takes the lock, or, when another launcher holds it, asks that one to bring its
// window forward and says so (proceed() false).
InstanceLock onlyOne();

// The second launcher's hand-over: raise the recorded window itself, then signal
// the running launcher.
void requestActivation();

// Where the running launcher hears second starts (the named event on Windows, a
// socket on Linux). Closed when the object goes.
class ActivationChannel {
 public:
  virtual ~ActivationChannel() = default;
  // Waits up to `slice`; true when a second start asked for the window.
  virtual bool waitForRequest(std::chrono::milliseconds slice) = 0;
  // Ends a wait of this launcher's own listener at once, so that it sees the
  // shutdown; it never reaches another launcher.
  virtual void wake() = 0;
};

// The running launcher's channel; null when it cannot be made.
std::unique_ptr<ActivationChannel> createActivationChannel();

// The listener's body: until `shutdown`, each request raises the current window,
// or the recorded one while no window is known yet.
void startActivationListener(ActivationChannel& channel, CurrentWindow& currentWindow, const OneShotSignal& shutdown,
                             WindowSystem& windows = systemWindows());

}  // namespace kestrimora
