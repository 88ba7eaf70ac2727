// The whole Linux launcher on Wayland desktops as users have them: real
// compositors run headless (GNOME's mutter, sway of wlroots, weston), each with
// its X server unless the case says otherwise, the real Chromium and Firefox,
// and a session that says it is Wayland. The window is found and recorded under
// the launcher's own class, a second start brings it forward as far as the
// compositor lets a pager (mutter focuses it, sway marks it urgent by its
// default policy), and the page is remembered. Without an X server nothing can
// be tracked: the site still opens and is remembered, and a second start still
// hands over.
#include <gtest/gtest.h>
#include <signal.h>

#include <nlohmann/json.hpp>

#include "e2e/linux_launcher_run.h"
#include "services/stable_names.h"
#include "support/headless_desktop.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::activeWindow;
using testing::activeWindowIs;
using testing::ChildProcess;
using testing::commandOutput;
using testing::eventually;
using testing::HeadlessDesktop;

enum class Raise { Focused, FocusedOrUrgent, NotChecked };

struct Desktop {
  const char* name;
  const char* compositor;
  bool withX11;
  const char* browser;  // "chromium" or "firefox"
  Raise raise;
};

// Test names show the case's name.
void PrintTo(const Desktop& desktop, std::ostream* out) { *out << desktop.name; }

// The node of sway's tree that shows this X window, or null.
nlohmann::json findSwayNode(const nlohmann::json& node, unsigned long window) {
  // A Wayland client's node has a null "window".
  if (const auto id = node.find("window"); id != node.end() && id->is_number() && id->get<unsigned long>() == window)
    return node;
  for (const char* children : {"nodes", "floating_nodes"})
    for (const auto& child : node.value(children, nlohmann::json::array()))
      if (auto found = findSwayNode(child, window); !found.is_null()) return found;
  return nullptr;
}

class WaylandLauncher : public testing::LinuxLauncherRun, public ::testing::WithParamInterface<Desktop> {
 protected:
  void SetUp() override {
    LinuxLauncherRun::SetUp();
    if (HasFatalFailure()) return;
    desktop_ = std::make_unique<HeadlessDesktop>(GetParam().compositor, GetParam().withX11);
    ASSERT_TRUE(desktop_->ready()) << desktop_->log();
    // This test's own X clients (xprop, the window that takes the focus) reach the session's X server.
    for (const char* name : {"DISPLAY", "XAUTHORITY"}) setEnvironmentValue(name, desktop_->value(name));
    // The launcher finds only the browser of the case, and no dialog program
    // whose box would wait for a click.
    const std::string browser = GetParam().browser;
    if (browser == "chromium") {
      std::filesystem::create_symlink("/usr/lib/chromium/chromium", bin_.file("chromium"));
    } else {
      // The desktop's default browser, as xdg-settings names it.
      ASSERT_TRUE(writeOwnerOnlyFile(bin_.file("xdg-settings"), "#!/bin/sh\necho firefox-esr.desktop\n"));
      std::filesystem::permissions(bin_.file("xdg-settings"), std::filesystem::perms::owner_all);
      // Firefox keeps its certificates in the profile.
      trustTestCa(file("BrowserProfile"));
    }
  }
  std::unique_ptr<ChildProcess> launchInSession() {
    std::vector<std::string> environment = desktop_->environment();
    environment.push_back("PATH=" + bin_.path());
    environment.push_back("XDG_DATA_DIRS=/usr/share");
    return launch(environment);
  }
  // The compositor's own view of the window: sway's tree, or the X server's
  // active window, which mutter keeps.
  bool focused(unsigned long window) const {
    return GetParam().raise == Raise::Focused ? activeWindowIs(window) : swayNode(window).value("focused", false);
  }
  bool raised(unsigned long window) const {
    if (GetParam().raise == Raise::Focused) return activeWindowIs(window);
    const nlohmann::json node = swayNode(window);
    return node.value("focused", false) || node.value("urgent", false);
  }
  nlohmann::json swayNode(unsigned long window) const {
    const auto tree = nlohmann::json::parse(
        commandOutput("swaymsg -s " + desktop_->value("SWAYSOCK") + " -t get_tree -r"), nullptr, false);
    const nlohmann::json node = findSwayNode(tree, window);
    return node.is_null() ? nlohmann::json::object() : node;
  }

  // On sway the user goes to another workspace (a window opened beside the
  // fullscreen app window would not get the focus); elsewhere another window opens.
  void takeFocusAway() {
    if (GetParam().raise == Raise::FocusedOrUrgent)
      commandOutput("swaymsg -s " + desktop_->value("SWAYSOCK") + " workspace elsewhere");
    else
      other_ = std::make_unique<ChildProcess>(std::vector<std::string>{"xmessage", "another window"});
  }

  testing::TempDir bin_;
  testing::ScopedEnv authority_{"XAUTHORITY", std::nullopt};
  std::unique_ptr<HeadlessDesktop> desktop_;
  std::unique_ptr<ChildProcess> other_;
};

TEST_P(WaylandLauncher, TheWindowIsRecordedRaisedAndItsPageRemembered) {
  const Desktop& desktop = GetParam();
  const bool chromium = std::string(desktop.browser) == "chromium";
  const std::string site = std::string(testing::kSiteOrigin) + "/welcome";
  auto first = launchInSession();
  const auto pageStored = [&] { return readWholeFile(file("last-visited-url.txt")) == site + "\n"; };
  if (!desktop.withX11) {
    // The browser draws natively, where nothing can be tracked: the site still
    // opens and is remembered, no window is recorded, and a second start hands over.
    ASSERT_TRUE(eventually(pageStored, 60s)) << log() << desktop_->log();
    EXPECT_EQ(recordedWindow().first, 0u);
    EXPECT_EQ(launchInSession()->waitFor(15s), 0);
    EXPECT_EQ(first->waitFor(0s), -1) << "the first launcher goes on";
    return;
  }

  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log() << desktop_->log();
  const auto [window, browserPid] = recordedWindow();
  EXPECT_NE(log().find("kind=" + std::string(chromium ? "chromium" : "firefox")), std::string::npos) << log();
  // The dock shows the window as Kestrimora's: its class is the desktop entry's StartupWMClass.
  EXPECT_NE(commandOutput("xprop -id " + std::to_string(window) + " WM_CLASS")
                .find(std::string("\"") + kWindowClassName + "\""),
            std::string::npos);
  if (chromium) {
    EXPECT_TRUE(eventually(pageStored, 30s)) << log();
  }

  if (desktop.raise != Raise::NotChecked) {
    // The user turns to something else; a second start brings the app window forward.
    takeFocusAway();
    ASSERT_TRUE(eventually([&, window = window] { return !focused(window); }, 15s)) << activeWindow();
    EXPECT_EQ(launchInSession()->waitFor(15s), 0);
    EXPECT_TRUE(eventually([&, window = window] { return raised(window); }, 10s)) << activeWindow();
  }

  // The browser ends: the launcher cleans up and ends too.
  kill(browserPid, SIGTERM);
  EXPECT_EQ(first->waitFor(30s), 0);
  EXPECT_FALSE(std::filesystem::exists(file("running-window-v5.json")));
}

INSTANTIATE_TEST_SUITE_P(
    Desktops, WaylandLauncher,
    ::testing::Values(Desktop{"GnomeChromium", "mutter", true, "chromium", Raise::Focused},
                      Desktop{"GnomeFirefox", "mutter", true, "firefox", Raise::Focused},
                      Desktop{"SwayChromium", "sway", true, "chromium", Raise::FocusedOrUrgent},
                      // weston's X window manager keeps no client list, and ignores activation requests.
                      Desktop{"WestonChromium", "weston", true, "chromium", Raise::NotChecked},
                      Desktop{"SwayWithoutX11", "sway", false, "chromium", Raise::NotChecked}),
    [](const ::testing::TestParamInfo<Desktop>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace kestrimora
