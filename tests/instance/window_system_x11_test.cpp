// The X11 window calls against a real X server (Xvfb).
#include <gtest/gtest.h>

#include <memory>

#include "instance/window_system.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
// Xlib last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xlib.h>

namespace kestrimora {
namespace {

// A window whose _NET_WM_NAME exists but is empty falls back to WM_NAME; both
// reads allocate, and LeakSanitizer (at the end of this test's process) sees
// any value that was not freed.
TEST(X11Windows, AnEmptyNetWmNameFallsBackToTheLegacyTitle) {
  const testing::VirtualDisplay display("640x480x24");
  ASSERT_TRUE(display.ready());
  testing::ScopedEnv env("DISPLAY", display.name());
  const std::unique_ptr<Display, int (*)(Display*)> x(XOpenDisplay(display.name().c_str()), XCloseDisplay);
  ASSERT_TRUE(x);
  const Window root = DefaultRootWindow(x.get());
  const Atom netName = XInternAtom(x.get(), "_NET_WM_NAME", False);
  const Atom utf8 = XInternAtom(x.get(), "UTF8_STRING", False);
  const auto window = [&](const char* legacyTitle) {
    const Window w = XCreateSimpleWindow(x.get(), root, 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(x.get(), w, netName, utf8, 8, PropModeReplace, reinterpret_cast<const unsigned char*>(""), 0);
    if (legacyTitle) XStoreName(x.get(), w, legacyTitle);
    return w;
  };
  const Window legacy = window("legacy");
  const Window untitled = window(nullptr);
  XSync(x.get(), False);

  WindowSystem& windows = systemWindows();
  for (int pass = 0; pass < 50; ++pass) {  // as the tracking loop would, pass after pass
    EXPECT_TRUE(windows.titled(legacy));
    EXPECT_FALSE(windows.titled(untitled));
  }
}

}  // namespace
}  // namespace kestrimora
