// Starting the browser on Linux: its environment, and what it is told about the
// desktop it runs on.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

#include "base/files.h"
#include "browser/browser_launch.h"
#include "browser/desktop_session.h"
#include "support/environment.h"
#include "support/fake_x_server.h"
#include "support/temp_dir.h"
#include "support/virtual_display.h"

namespace kestrimora {
namespace {

using ::testing::Contains;
using testing::ScopedEnv;

TEST(StartProcess, TheEnvironmentGivenIsSetForTheChildAlone) {
  testing::TempDir dir;
  const ScopedEnv replaced("MOZ_ENABLE_WAYLAND", "1"), kept("KESTRIMORA_KEPT", "kept"), gone("KESTRIMORA_GONE", "x");
  // The shell writes what it sees into a file. The list holds three forms: replace a variable, add
  // one, and remove one by its bare name. The expansion with -unset and no colon prints unset only
  // when the variable is absent, so an empty value would be told apart.
  auto child = startProcess("/bin/sh",
                            {"-c",
                             "printf '%s|%s|%s|%s' \"$MOZ_ENABLE_WAYLAND\" \"$KESTRIMORA_KEPT\" \"$KESTRIMORA_NEW\" "
                             "\"${KESTRIMORA_GONE-unset}\" >" +
                                 dir.file("seen")},
                            nullptr, {"MOZ_ENABLE_WAYLAND=0", "KESTRIMORA_NEW=new", "KESTRIMORA_GONE"});
  ASSERT_TRUE(child) << child.error();
  // The file is sure to be complete only after the shell has ended.
  child.value().waitForExit();
  EXPECT_EQ(readWholeFile(dir.file("seen")), "0|kept|new|unset");
  EXPECT_STREQ(std::getenv("MOZ_ENABLE_WAYLAND"), "1") << "the launcher's own environment is left alone";
}

// The browser is handed the runtime folder the launcher would use, or none.
TEST(StartProcess, TheBrowserGetsNoRuntimeFolderTheLauncherRefused) {
  testing::TempDir dir;
  ASSERT_TRUE(createPrivateDirectory(dir.file("own")) && createPrivateDirectory(dir.file("shared")));
  // chmod is not reduced by the umask, so this folder really is open to others. The link below
  // points to the good folder and is refused all the same.
  ASSERT_EQ(::chmod(dir.file("shared").c_str(), 0777), 0);
  ASSERT_EQ(::symlink(dir.file("own").c_str(), dir.file("link").c_str()), 0);
  const struct {
    std::optional<std::string> runtime;
    bool handed;
  } cases[] = {
      {std::nullopt, true}, {dir.file("own"), true},     {dir.file("missing"), true},
      {"relative", false},  {dir.file("shared"), false}, {dir.file("link"), false},
  };
  for (const auto& c : cases) {
    const ScopedEnv runtime("XDG_RUNTIME_DIR", c.runtime);
    const auto environment = platformBrowserLaunch(BrowserKind::Chromium).environment;
    // A bare name in the list removes the variable for the child, so one entry means withheld and
    // none means passed on as it is. An unset variable and a missing folder get no entry.
    EXPECT_EQ(std::ranges::count(environment, "XDG_RUNTIME_DIR"), c.handed ? 0 : 1) << c.runtime.value_or("unset");
  }
}

// The browser is put on the session's X server only on a Wayland session that
// has a working one of the user's own; it always carries the launcher's window
// class.
TEST(DesktopSession, TheBrowserGoesOntoXwaylandOnlyWhereThereIsOne) {
  const testing::VirtualDisplay display;
  ASSERT_TRUE(display.ready());
  const std::string hung = ":" + std::to_string(testing::unusedXDisplay());
  // Holds a display but takes no connection, so platformBrowserLaunch has to give up on it and
  // leave the browser on Wayland. It must live as long as the loop that uses its name.
  const testing::FakeXServer neverAccepts(std::stoi(hung.substr(1)), testing::FakeXAnswer::NeverAccepts);
  ASSERT_TRUE(neverAccepts.ready());
  struct Case {
    const char* name;
    // An empty optional leaves the variable unset for the case.
    std::optional<std::string> waylandDisplay, sessionType, xDisplay;
    bool onX11;
  };
  const Case cases[] = {
      {"an X11 session", std::nullopt, "x11", display.name(), false},
      {"Wayland with Xwayland", "wayland-0", "wayland", display.name(), true},
      {"Wayland told by the session type alone", std::nullopt, "wayland", display.name(), true},
      {"Wayland whose X display nobody serves", "wayland-0", "wayland", ":4093", false},
      {"Wayland without an X server", "wayland-0", "wayland", std::nullopt, false},
      {"Wayland whose X display never takes a connection", "wayland-0", "wayland", hung, false},
      {"Wayland whose X display is on another host", "wayland-0", "wayland", "otherhost" + display.name(), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // XDG_RUNTIME_DIR is unset so that a refused folder cannot add an entry to the environment
    // lists compared below.
    const ScopedEnv wayland("WAYLAND_DISPLAY", c.waylandDisplay), type("XDG_SESSION_TYPE", c.sessionType),
        x("DISPLAY", c.xDisplay), runtime("XDG_RUNTIME_DIR", std::nullopt);
    const PlatformBrowserLaunch chromium = platformBrowserLaunch(BrowserKind::Chromium);
    EXPECT_THAT(chromium.args, Contains("--class=Kestrimora"));
    // Chromium is moved to X11 by an argument, Firefox by a variable in its environment. An X11
    // session gets neither, and nor does a Wayland session without a usable local X server.
    EXPECT_EQ(std::ranges::count(chromium.args, "--ozone-platform=x11"), c.onX11 ? 1 : 0);
    EXPECT_TRUE(chromium.environment.empty());
    const PlatformBrowserLaunch firefox = platformBrowserLaunch(BrowserKind::Firefox);
    // Firefox takes the window class as two arguments, Chromium as one.
    EXPECT_THAT(firefox.args, ::testing::ElementsAre("--class", "Kestrimora"));
    EXPECT_EQ(firefox.environment,
              c.onX11 ? std::vector<std::string>{"MOZ_ENABLE_WAYLAND=0"} : std::vector<std::string>{});
    const PlatformBrowserLaunch generic = platformBrowserLaunch(BrowserKind::Generic);
    EXPECT_TRUE(generic.args.empty() && generic.environment.empty());
  }
}

}  // namespace
}  // namespace kestrimora
