// The X11 window calls against a real X server (Xvfb).
#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "base/x_server.h"
#include "instance/app_window.h"
#include "instance/window_system.h"
#include "support/environment.h"
#include "support/eventually.h"
#include "support/fake_x_server.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"
// Xlib last: its macros (None, Bool, Status) clash with the names above.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace kestrimora {
namespace {

// A private X server, and a connection of the test's own to make windows on it.
class X11Windows : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(display_.ready());
    ASSERT_TRUE(x_);
  }
  Display* x() const { return x_.get(); }
  Window root() const { return DefaultRootWindow(x_.get()); }
  Atom atom(const char* name) const { return XInternAtom(x_.get(), name, False); }

 private:
  const testing::VirtualDisplay display_{"640x480x24"};
  const testing::ScopedEnv env_{"DISPLAY", display_.name()};
  const std::unique_ptr<Display, int (*)(Display*)> x_{XOpenDisplay(display_.name().c_str()), XCloseDisplay};
};

// A window whose _NET_WM_NAME exists but is empty falls back to WM_NAME; every
// reply is allocated, and LeakSanitizer (at the end of this test's process)
// sees any that was not freed.
TEST_F(X11Windows, AnEmptyNetWmNameFallsBackToTheLegacyTitle) {
  const auto window = [&](const char* legacyTitle) {
    const Window w = XCreateSimpleWindow(x(), root(), 0, 0, 10, 10, 0, 0, 0);
    XChangeProperty(x(), w, atom("_NET_WM_NAME"), atom("UTF8_STRING"), 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(""), 0);
    if (legacyTitle) XStoreName(x(), w, legacyTitle);
    return w;
  };
  const Window legacy = window("legacy");
  const Window untitled = window(nullptr);
  XSync(x(), False);

  WindowSystem& windows = systemWindows();
  for (int pass = 0; pass < 50; ++pass) {  // as the tracking loop would, pass after pass
    EXPECT_TRUE(windows.titled(legacy));
    EXPECT_FALSE(windows.titled(untitled));
  }
}

// A pass asks the server about every listed window at once; the answers that
// its visit sees are those that each window gives when asked alone, and the
// search over them finds the same window as app_window's rule does.
TEST_F(X11Windows, APassSeesWhatEachWindowSaysAlone) {
  struct Shape {
    long pid;
    bool mapped;
    bool transient;
    const char* wmClass;  // instance, NUL, class
    size_t wmClassSize;
    const char* title;
  };
  const Shape shapes[] = {
      {4242, true, false, "chromium\0Chromium", 18, "Site"},            // the app window
      {4242, false, false, "chromium\0Chromium", 18, "Hidden"},         // not viewable
      {4242, true, true, "chromium\0Chromium", 18, "Dialog"},           // owned
      {4242, true, false, "xterm\0XTerm", 12, "Shell"},                 // another class
      {4242, true, false, "chromium\0Chromium", 18, nullptr},           // untitled
      {777, true, false, "google-chrome\0Google-chrome", 28, "Other"},  // another process
      {0, true, false, "oneword", 7, "Odd"},                            // no pid, one-string class
      // The launcher's own class, which its browsers carry: Chromium's app
      // window (its instance named after the page), and Firefox's.
      {0, true, false, "127.0.0.1__intro\0Kestrimora", 27, "Ours"},
      {0, true, false, "Navigator\0Kestrimora", 21, "Ours too"},
      // Firefox's main window, and then its Picture-in-Picture window, which
      // carries the launcher's class too (visited first: the list is reversed).
      {5151, true, false, "Navigator\0Kestrimora", 21, "Site"},
      {5151, true, false, "Toolkit\0Kestrimora", 19, "Picture-in-Picture"},
  };
  std::vector<Window> made;
  for (const Shape& shape : shapes) {
    const Window w = XCreateSimpleWindow(x(), root(), 0, 0, 10, 10, 0, 0, 0);
    if (shape.pid)
      XChangeProperty(x(), w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                      reinterpret_cast<const unsigned char*>(&shape.pid), 1);
    if (shape.transient) XSetTransientForHint(x(), w, root());
    XChangeProperty(x(), w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(shape.wmClass), static_cast<int>(shape.wmClassSize));
    if (shape.title) XStoreName(x(), w, shape.title);
    if (shape.mapped) XMapWindow(x(), w);
    made.push_back(w);
  }
  // Listed in reverse, so that the order of the list, not of creation, counts.
  std::vector<long> list(made.rbegin(), made.rend());
  XChangeProperty(x(), root(), atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
  XSync(x(), False);

  WindowSystem& windows = systemWindows();
  struct Seen {
    uint32_t pid;
    bool visible;
    uintptr_t owner;
    std::string className;
    bool titled;
    bool operator==(const Seen&) const = default;
  };
  const auto ask = [&](uintptr_t w) {
    return Seen{windows.ownerProcess(w), windows.visible(w), windows.ownerWindow(w), windows.className(w),
                windows.titled(w)};
  };
  std::vector<uintptr_t> visited;
  std::vector<Seen> inPass;
  windows.enumWindows([&](uintptr_t w) {
    visited.push_back(w);
    inPass.push_back(ask(w));
    return true;
  });
  ASSERT_EQ(visited, std::vector<uintptr_t>(list.begin(), list.end()));
  for (size_t i = 0; i < visited.size(); ++i) EXPECT_TRUE(inPass[i] == ask(visited[i])) << "window " << i;
  const Seen app = ask(made[0]);
  EXPECT_EQ(app.pid, 4242u);
  EXPECT_TRUE(app.visible);
  EXPECT_EQ(app.owner, 0u);
  EXPECT_EQ(app.className, "Chrome_WidgetWin_1");
  EXPECT_TRUE(app.titled);
  EXPECT_FALSE(ask(made[1]).visible);
  EXPECT_EQ(ask(made[2]).owner, root());
  EXPECT_EQ(ask(made[3]).className, "XTerm");
  EXPECT_FALSE(ask(made[4]).titled);
  EXPECT_EQ(ask(made[6]).className, "") << "a class property of one string has no class name";
  EXPECT_EQ(ask(made[7]).className, "Chrome_WidgetWin_1");
  EXPECT_EQ(ask(made[8]).className, "MozillaWindowClass");
  const auto noParents = [](uint32_t) { return std::nullopt; };
  EXPECT_EQ(findAppWindow(4242, windows, noParents), made[0]);
  EXPECT_EQ(findAppWindow(777, windows, noParents), made[5]);
  EXPECT_EQ(findAppWindow(5151, windows, noParents, AppFrames::Firefox), made[9])
      << "with Firefox started, only its main windows are frames";
  EXPECT_EQ(findAppWindow(4242, windows, noParents, AppFrames::Chromium), made[0]);
  EXPECT_EQ(windows.ownerProcess(424242), 0u) << "no such window";
  EXPECT_FALSE(windows.exists(424242));

  // A pass with nothing reported reuses the last answers; each change is
  // reported, and the pass after it sees the change.
  XUnmapWindow(x(), made[0]);
  XStoreName(x(), made[4], "Now titled");
  XSync(x(), False);
  EXPECT_TRUE(testing::eventually([&] { return findAppWindow(4242, windows, noParents) == made[4]; }));
  std::erase(list, static_cast<long>(made[5]));  // the window of the other process
  XChangeProperty(x(), root(), atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list.data()), static_cast<int>(list.size()));
  XSync(x(), False);
  EXPECT_TRUE(testing::eventually([&] { return findAppWindow(777, windows, noParents) == 0; }));
  XDestroyWindow(x(), made[4]);
  XSync(x(), False);
  EXPECT_TRUE(testing::eventually([&] { return findAppWindow(4242, windows, noParents) == 0; }))
      << "a window that ends takes its answers with it";
}

// The wait before a search watches the server's connection: quiet through a
// period in which nothing was reported since the last pass, due after a
// report (whichever thread took it), ended at once by the end.
TEST_F(X11Windows, TheWaitBeforeASearchHearsTheServersReports) {
  using std::chrono::steady_clock;
  using namespace std::chrono_literals;
  const Window w = XCreateSimpleWindow(x(), root(), 0, 0, 10, 10, 0, 0, 0);
  XStoreName(x(), w, "Site");
  XMapWindow(x(), w);
  const long list[] = {static_cast<long>(w)};
  XChangeProperty(x(), root(), atom("_NET_CLIENT_LIST"), XA_WINDOW, 32, PropModeReplace,
                  reinterpret_cast<const unsigned char*>(list), 1);
  XSync(x(), False);

  WindowSystem& windows = systemWindows();
  OneShotSignal end;
  const auto wait = [&] { return windows.waitForSearch(end, steady_clock::now() + 150ms); };
  const auto pass = [&] { windows.enumWindows([](uintptr_t) { return true; }); };
  pass();
  EXPECT_EQ(wait(), SearchWait::Quiet);
  XStoreName(x(), w, "Renamed");
  XSync(x(), False);
  EXPECT_EQ(wait(), SearchWait::Due) << "a report came";
  pass();
  EXPECT_EQ(wait(), SearchWait::Quiet) << "the pass took it";
  XStoreName(x(), w, "Renamed again");
  XSync(x(), False);
  EXPECT_TRUE(testing::eventually([&] { return windows.titled(w); }));  // another call takes the report
  EXPECT_EQ(wait(), SearchWait::Due) << "the last pass's answers are gone";

  std::thread raiser([&] {
    std::this_thread::sleep_for(50ms);
    end.raise();
  });
  const auto started = steady_clock::now();
  EXPECT_EQ(windows.waitForSearch(end, started + 30s), SearchWait::Ended);
  EXPECT_LT(steady_clock::now() - started, 10s);
  raiser.join();
}

// Where the window manager keeps no client list (weston's), the windows are
// found on the root and one level inside, where a reparenting manager puts each
// client in a frame of its own.
TEST_F(X11Windows, WithoutAClientListTheRootsWindowsAndTheirFramedClientsAreSearched) {
  const auto browserWindow = [&](Window parent, const char* title) {
    const Window w = XCreateSimpleWindow(x(), parent, 0, 0, 10, 10, 0, 0, 0);
    const long pid = 4242;
    XChangeProperty(x(), w, atom("_NET_WM_PID"), XA_CARDINAL, 32, PropModeReplace,
                    reinterpret_cast<const unsigned char*>(&pid), 1);
    XChangeProperty(x(), w, XA_WM_CLASS, XA_STRING, 8, PropModeReplace,
                    reinterpret_cast<const unsigned char*>("chromium\0Chromium"), 18);
    XStoreName(x(), w, title);
    XMapWindow(x(), w);
    return w;
  };
  const Window frame = XCreateSimpleWindow(x(), root(), 0, 0, 20, 20, 0, 0, 0);
  XMapWindow(x(), frame);
  const Window framed = browserWindow(frame, "Framed");
  XSync(x(), False);
  WindowSystem& windows = systemWindows();
  const auto noParents = [](uint32_t) { return std::nullopt; };
  EXPECT_EQ(findAppWindow(4242, windows, noParents), framed);

  // The framed window ends, and one made on the root itself is found.
  XDestroyWindow(x(), framed);
  const Window onRoot = browserWindow(root(), "On the root");
  XSync(x(), False);
  EXPECT_TRUE(testing::eventually([&] { return findAppWindow(4242, windows, noParents) == onRoot; }));

  // The root's children are searched from the bottom of the stack up, so a
  // restack is seen.
  const Window above = browserWindow(root(), "Above");
  XSync(x(), False);
  EXPECT_EQ(findAppWindow(4242, windows, noParents), onRoot);
  XRaiseWindow(x(), onRoot);
  XSync(x(), False);
  EXPECT_TRUE(testing::eventually([&] { return findAppWindow(4242, windows, noParents) == above; }));
}

// The window search never asks a server that is not the user's own, and a
// display that never takes the connection holds a pass for the bound at most.
TEST(X11WindowsElsewhere, OnlyTheUsersOwnServerIsSearched) {
  ASSERT_EQ(::geteuid(), 0u) << "runs as root only (another account's listener)";
  struct Case {
    const char* name;
    testing::FakeXAnswer answer;
    std::optional<uid_t> account;
  };
  const Case cases[] = {
      {"another account's server", testing::FakeXAnswer::Accepts, testing::kNobody},
      {"a queue that stays full", testing::FakeXAnswer::NeverAccepts, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const unsigned number = testing::unusedXDisplay();
    const testing::FakeXServer server(number, c.answer, c.account);
    ASSERT_TRUE(server.ready());
    const testing::ScopedEnv display("DISPLAY", ":" + std::to_string(number));
    int visited = 0;
    const auto started = std::chrono::steady_clock::now();
    systemWindows().enumWindows([&](uintptr_t) { return ++visited, true; });
    EXPECT_EQ(visited, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kXServerBound + std::chrono::seconds(1));
    EXPECT_EQ(server.requestsSeen(), 0) << "nothing is sent to it";
  }
}

}  // namespace
}  // namespace kestrimora
