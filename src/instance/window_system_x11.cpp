#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <cstdlib>
#include <mutex>

#include "base/text.h"
#include "instance/window_system.h"

namespace kestrimora {
namespace {

// Browser window classes on X11 are reported under the names the app-window rule
// knows from Windows, so that one rule serves both systems.
std::string ruleClassOf(const std::string& x11Class) {
  const std::string lower = asciiLower(x11Class);
  for (const char* chromium : {"chromium", "google-chrome", "microsoft-edge", "brave-browser", "vivaldi", "opera"})
    if (lower.rfind(chromium, 0) == 0) return "Chrome_WidgetWin_1";
  if (lower.rfind("firefox", 0) == 0) return "MozillaWindowClass";
  return x11Class;
}

int ignoreErrors(Display*, XErrorEvent*) { return 0; }

// EWMH windows through one shared connection; Xlib calls are serialised. Without
// a display nothing is found and nothing is raised.
class X11Windows final : public WindowSystem {
 public:
  void enumWindows(const std::function<bool(uintptr_t)>& visit) override {
    std::vector<uintptr_t> clients;
    {
      std::lock_guard lock(mutex_);
      if (!connect()) return;
      clients = cardinals(DefaultRootWindow(display_), "_NET_CLIENT_LIST", XA_WINDOW);
    }
    for (uintptr_t window : clients)
      if (!visit(window)) return;
  }
  uint32_t ownerProcess(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return 0;
    const auto pid = cardinals(window, "_NET_WM_PID", XA_CARDINAL);
    return pid.empty() ? 0 : static_cast<uint32_t>(pid.front());
  }
  bool visible(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    XWindowAttributes attributes;
    return connect() && XGetWindowAttributes(display_, window, &attributes) && attributes.map_state == IsViewable;
  }
  uintptr_t ownerWindow(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    Window owner = 0;
    if (!connect() || !XGetTransientForHint(display_, window, &owner)) return 0;
    return owner;
  }
  std::string className(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    XClassHint hint{};
    if (!connect() || !XGetClassHint(display_, window, &hint)) return "";
    const std::string name = hint.res_class ? hint.res_class : "";
    if (hint.res_name) XFree(hint.res_name);
    if (hint.res_class) XFree(hint.res_class);
    return ruleClassOf(name);
  }
  bool titled(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    // Each read allocates its own value, even an empty one, which is freed before
    // the next read.
    const auto nonEmpty = [](XTextProperty& title) {
      const bool has = title.nitems > 0;
      if (title.value) XFree(title.value);
      return has;
    };
    XTextProperty title{};
    if (XGetTextProperty(display_, window, &title, atom("_NET_WM_NAME")) && nonEmpty(title)) return true;
    XTextProperty legacy{};
    return XGetWMName(display_, window, &legacy) && nonEmpty(legacy);
  }
  bool exists(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    XWindowAttributes attributes;
    return window != 0 && connect() && XGetWindowAttributes(display_, window, &attributes);
  }
  bool minimized(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    const Atom hidden = atom("_NET_WM_STATE_HIDDEN");
    for (uintptr_t state : cardinals(window, "_NET_WM_STATE", XA_ATOM))
      if (state == hidden) return true;
    return false;
  }
  void restore(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (connect()) XMapWindow(display_, window);
  }
  void bringToTop(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (connect()) XRaiseWindow(display_, window), XFlush(display_);
  }
  bool setForeground(uintptr_t window) override {
    std::lock_guard lock(mutex_);
    if (!connect()) return false;
    // The window manager is asked to activate the window (a pager's request).
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = atom("_NET_ACTIVE_WINDOW");
    event.xclient.format = 32;
    event.xclient.data.l[0] = 2;
    event.xclient.data.l[1] = CurrentTime;
    const Status sent = XSendEvent(display_, DefaultRootWindow(display_), False,
                                   SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XSetInputFocus(display_, window, RevertToParent, CurrentTime);
    XFlush(display_);
    return sent != 0;
  }

 private:
  bool connect() {
    if (display_) return true;
    if (triedWithoutDisplay_) return false;
    XInitThreads();
    display_ = XOpenDisplay(nullptr);
    if (!display_) {
      triedWithoutDisplay_ = !std::getenv("DISPLAY");
      return false;
    }
    XSetErrorHandler(ignoreErrors);
    return true;
  }
  Atom atom(const char* name) { return XInternAtom(display_, name, False); }
  std::vector<uintptr_t> cardinals(Window window, const char* property, Atom type) {
    std::vector<uintptr_t> values;
    Atom actualType;
    int format;
    unsigned long count, after;
    unsigned char* data = nullptr;
    if (XGetWindowProperty(display_, window, atom(property), 0, 1 << 16, False, type, &actualType, &format, &count,
                           &after, &data) == Success &&
        data && format == 32) {
      const auto* items = reinterpret_cast<const unsigned long*>(data);
      values.assign(items, items + count);
    }
    if (data) XFree(data);
    return values;
  }

  std::mutex mutex_;
  Display* display_ = nullptr;
  bool triedWithoutDisplay_ = false;
};

}  // namespace

WindowSystem& systemWindows() {
  static X11Windows windows;
  return windows;
}

}  // namespace kestrimora
