// The whole Linux launcher with the real Chromium under Xvfb and a window manager,
// in a private network namespace where only loopback exists: an online start
// through the gateway, the splash and the site, the page remembered, a second
// start that raises the window, the end of the browser, an offline start, a
// start after the launcher was killed, and a launcher asked to end; the first
// session runs while another account floods the intro server.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <functional>
#include <thread>

#include "e2e/linux_launcher_run.h"
#include "support/http_client.h"
#include "support/virtual_display.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::commandOutput;
using testing::eventually;

// The intro server's port, read from the browser's command line as any account
// on the machine can; 0 until the browser runs.
unsigned short introPortOnCommandLine() {
  const std::string pid = commandOutput("pgrep -o -f -- '[-]-app=http://127.0.0.1:'");
  if (pid.empty()) return 0;
  const std::string line = readWholeFile("/proc/" + std::to_string(std::stoi(pid)) + "/cmdline").value_or("");
  const auto port = testing::firstMatchGroups(line, R"(--app=http://127\.0\.0\.1:(\d+)/)");
  return port ? static_cast<unsigned short>(std::stoi(port->at(0))) : 0;
}

// What another account can do with that port: many connections, each asking
// for the video over and over and never reading the answers.
std::vector<int> floodWithStalledRequests(unsigned short port, int connections) {
  std::string requests;
  for (int i = 0; i < 16; ++i) requests += "GET /splash.mp4 HTTP/1.1\r\nHost: x\r\n\r\n";
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> flood;
  for (int i = 0; i < connections; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0)
      (void)::send(fd, requests.data(), requests.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    flood.push_back(fd);
  }
  return flood;
}

class LinuxLauncher : public testing::LinuxLauncherRun {
 protected:
  void SetUp() override {
    LinuxLauncherRun::SetUp();
    if (HasFatalFailure()) return;
    xvfb_ = std::make_unique<testing::VirtualDisplay>();
    ASSERT_TRUE(xvfb_->ready());
    setEnvironmentValue("DISPLAY", xvfb_->name());
    windowManager_ = std::make_unique<ChildProcess>(std::vector<std::string>{"openbox"});
  }

  std::unique_ptr<testing::VirtualDisplay> xvfb_;
  std::unique_ptr<ChildProcess> windowManager_;
};

TEST_F(LinuxLauncher, OnlineSessionSecondStartAndOfflineRestart) {
  const std::string site = std::string(testing::kSiteOrigin) + "/welcome";
  auto first = launch();
  // Another account floods the intro server while the splash plays: the splash
  // still hands over, and the page is still remembered.
  unsigned short introPort = 0;
  ASSERT_TRUE(eventually([&] { return (introPort = introPortOnCommandLine()) != 0; }, 60s)) << log();
  const std::vector<int> flood = floodWithStalledRequests(introPort, 1100);  // past the launcher's 1024
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  ASSERT_TRUE(eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site + "\n"; }, 30s)) << log();
  for (int fd : flood) ::close(fd);

  const std::string ts = testing::kLogTime;
  const std::string started = log();
  EXPECT_TRUE(testing::containsMatch(
      started, "^start v11 fresh-gateway-redirect" + ts +
                   "fresh gateway HTTP status=200 redirects=1 final=" + testing::quotedPattern(site) +
                   "\nstart v11, initial_network_connected=true, startup_target=" + testing::quotedPattern(site) +
                   "\n"
                   "selected_browser=Google Chrome kind=chromium startup_internet=true\n"))
      << started;
  EXPECT_NE(started.find("intro completed "), std::string::npos) << started;
  EXPECT_NE(started.find("site opened in same app window "), std::string::npos) << started;
  // The gateway's requests were made by the request helper: the launcher, which
  // waits beside the browser from now on, maps no HTTPS or TLS library.
  const std::string onlineMaps = mappedFiles(*first);
  EXPECT_NE(onlineMaps.find("libc.so"), std::string::npos);
  for (const char* library : {"libcurl", "libssl", "libcrypto", "libgnutls"})
    EXPECT_EQ(onlineMaps.find(library), std::string::npos) << library;
  // The debugging protocol runs over the launcher's private pipes: the browser
  // listens on no loopback port and writes no port file.
  EXPECT_EQ(commandOutput("ss -ltnpH | grep -i chrom"), "") << "nothing of the browser's listens on loopback";
  EXPECT_FALSE(std::filesystem::exists(joinPath(file("BrowserProfile"), "DevToolsActivePort")));

  const std::string artifacts = besideTests("artifacts");
  createPrivateDirectories(artifacts);
  std::system(("import -window root " + joinPath(artifacts, "linux-app-window.png") + " >/dev/null 2>&1").c_str());

  // A second start: ends at once, leaves no trace, brings the window forward.
  const auto [window, browserPid] = recordedWindow();
  std::system(("xdotool windowminimize " + std::to_string(window) + " >/dev/null 2>&1").c_str());
  auto second = launch();
  EXPECT_EQ(second->waitFor(15s), 0);
  EXPECT_EQ(log(), started);
  EXPECT_TRUE(eventually([&, window = window] { return testing::activeWindowIs(window); }, 5s))
      << testing::activeWindow();

  // The browser ends: the launcher cleans up and ends too.
  kill(browserPid, SIGTERM);
  EXPECT_EQ(first->waitFor(30s), 0);
  EXPECT_TRUE(testing::containsMatch(log(), "launcher exiting" + ts + "$")) << log();
  EXPECT_FALSE(std::filesystem::exists(file("running-window-v5.json")));

  // Offline, the page remembered is opened again.
  startServers("--offline");
  auto offline = launch();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  EXPECT_NE(log().find("start v11, initial_network_connected=false, startup_target=" + site + "\n"), std::string::npos)
      << log();
  // Offline, the gateway's HTTPS library is never loaded.
  const std::string offlineMaps = mappedFiles(*offline);
  EXPECT_NE(offlineMaps.find("libc.so"), std::string::npos);
  EXPECT_EQ(offlineMaps.find("libcurl"), std::string::npos);
  EXPECT_TRUE(eventually(
      [&] { return log().rfind("site opened in same app window") > log().rfind("startup_internet=false"); }, 30s));
  // The watcher of this second run on the same profile stores the page again.
  removeFile(file("last-visited-url.txt"));
  EXPECT_TRUE(eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site + "\n"; }, 15s));

  // The launcher is killed outright: its browser closes itself once its pipe
  // has gone, and the next start opens a working window.
  kill(offline->pid(), SIGKILL);
  offline->waitFor(10s);
  const size_t opened = log().size();
  auto afterKill = launch();
  EXPECT_TRUE(
      eventually([&] { return log().find("site opened in same app window", opened) != std::string::npos; }, 60s))
      << log();

  // Asked to end, the launcher ends its browser and leaves as after a normal session.
  kill(afterKill->pid(), SIGTERM);
  EXPECT_EQ(afterKill->waitFor(30s), 0);
  EXPECT_TRUE(testing::containsMatch(log(), "launcher exiting" + ts + "$")) << log();
  EXPECT_FALSE(std::filesystem::exists(file("running-window-v5.json")));
  // (The bracket keeps the pattern from matching the shell that runs pgrep.)
  EXPECT_TRUE(eventually(
      [&] { return commandOutput("pgrep -f -- '[-]-user-data-dir=" + file("BrowserProfile") + "'").empty(); }, 10s))
      << "the browser ended too";
}

// A default browser of another kind that already runs: the program started
// hands the intro address to the running copy and exits at once. The launcher
// keeps the intro server (and its lock) until that copy has walked the intro to
// the site, and only then ends.
TEST_F(LinuxLauncher, ADefaultBrowserThatHandsOverStillOpensTheSite) {
  testing::TempDir tools;
  const std::string handedOver = tools.file("handed-over");
  const auto script = [&](const std::string& path, const std::string& text) {
    createPrivateDirectories(path.substr(0, path.rfind('/')));
    ASSERT_TRUE(writeOwnerOnlyFile(path, text));
    std::filesystem::permissions(path, std::filesystem::perms::owner_all);
  };
  script(tools.file("bin/xdg-settings"), "#!/bin/sh\necho hand-over.desktop\n");
  script(tools.file("share/applications/hand-over.desktop"),
         "[Desktop Entry]\nType=Application\nExec=" + tools.file("hand-over") + " %u\n");
  script(tools.file("hand-over"), "#!/bin/sh\nprintf '%s' \"$1\" >" + handedOver + ".new && /bin/mv " + handedOver +
                                      ".new " + handedOver + "\n");
  // No Chromium on this PATH: the default browser is asked for.
  auto launcher = launch({"PATH=" + tools.file("bin"), "XDG_DATA_HOME=" + tools.file("share")});
  ASSERT_TRUE(eventually([&] { return std::filesystem::exists(handedOver); }, 30s)) << log();
  const std::string intro = readWholeFile(handedOver).value_or("");
  EXPECT_NE(log().find("kind=generic"), std::string::npos) << log();

  // The program started has ended; the address still answers a while later.
  EXPECT_EQ(launcher->waitFor(2s), -1) << log();
  const unsigned short port = testing::portOf(intro);
  const std::string target = intro.substr(intro.find("/intro"));
  EXPECT_EQ(testing::httpRequest(port, "GET", target).status, 200u);
  const std::string go = "/go" + target.substr(target.find('?'));
  const auto opened = testing::httpRequest(port, "GET", go);
  EXPECT_EQ(opened.status, 302u);
  EXPECT_EQ(opened.headers.count("location") ? opened.headers.at("location") : "",
            std::string(testing::kSiteOrigin) + "/welcome");
  EXPECT_EQ(launcher->waitFor(10s), 0) << log();
  EXPECT_TRUE(testing::containsMatch(log(), "site opened in same app window" + std::string(testing::kLogTime) +
                                                "launcher exiting" + std::string(testing::kLogTime) + "$"))
      << log();
}

// A network that black-holes the gateway: the launcher asks the mirror once the
// head start has passed, and the site opens from its answer and is remembered.
TEST_F(LinuxLauncher, ABlockedGatewayOpensTheSiteThroughAMirror) {
  startServers("--gateway-blocked");
  const std::string site = std::string(testing::kSiteOrigin) + "/mirrored";
  auto run = launch();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  EXPECT_TRUE(eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site + "\n"; }, 30s)) << log();
  EXPECT_TRUE(testing::containsMatch(
      log(),
      "fresh gateway mirrors asked: no answer from the gateway within 1500 ms\n"
      "fresh gateway mirror https://localhost:47448/open HTTP status=200 redirects=1 final=" +
          testing::quotedPattern(site) +
          "\nstart v11, initial_network_connected=true, startup_target=" + testing::quotedPattern(site) + "\n"))
      << log();
  EXPECT_TRUE(eventually([&] { return log().find("site opened in same app window") != std::string::npos; }, 30s));
  kill(recordedWindow().second, SIGTERM);
  EXPECT_EQ(run->waitFor(30s), 0);

  // The mirror is remembered, and the next start asks it at once, beside the
  // silent gateway: no head start is waited for again.
  EXPECT_EQ(readWholeFile(file("gateway-door.txt")), "https://localhost:47448/open\n");
  auto again = launch();
  ASSERT_TRUE(eventually([&] { return testing::countOf(log(), "startup_target=" + site) == 2; }, 30s)) << log();
  EXPECT_EQ(testing::countOf(log(), "fresh gateway mirrors asked"), 1u) << log();
  EXPECT_EQ(testing::countOf(log(), "fresh gateway mirror https://localhost:47448/open HTTP status=200"), 2u) << log();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  kill(recordedWindow().second, SIGTERM);
  EXPECT_EQ(again->waitFor(30s), 0);
}

// A network that black-holes the gateway, for a launcher that knows no mirror
// of its own: the signed list's TXT record, as the site owner's release writes
// it, is asked of a DNS-over-HTTPS resolver beside the mirrors; the mirror it
// names joins the start's race and opens the site. The list is stored, and the
// next start asks that mirror at once.
TEST_F(LinuxLauncher, AMirrorThatTheListRecordNamesOpensTheSite) {
  const std::string release = std::string("KESTRIMORA_RELEASE_CHECK=") + besideTests("../kestrimora-release-check") +
                              " " KESTRIMORA_SOURCE_ROOT "/scripts/release --list-record " + servers_.path() +
                              " --update-key " + besideTests("../loopback-list-key.pem") +
                              " --list-name _list.kestrimora.test --gateway-mirror https://listed.kestrimora.test/open";
  ASSERT_EQ(std::system((release + " >/dev/null").c_str()), 0);
  startServers("--listed");
  const std::string site = std::string(testing::kSiteOrigin) + "/mirrored";
  const std::string listed = "listed/kestrimora_loopback_listed";
  auto run = launch({}, listed);
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  EXPECT_TRUE(eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site + "\n"; }, 30s)) << log();
  EXPECT_TRUE(testing::containsMatch(
      log(),
      "list record from https://localhost:47449/dns-query: gateway list \\d+ stored: 1 mirrors, 0 feed addresses\n"
      "fresh gateway mirrors asked: no answer from the gateway within 1500 ms\n"
      "fresh gateway mirror https://listed\\.kestrimora\\.test/open HTTP status=200 redirects=1 final=" +
          testing::quotedPattern(site) +
          "\nstart v11, initial_network_connected=true, startup_target=" + testing::quotedPattern(site) + "\n"))
      << log();
  kill(recordedWindow().second, SIGTERM);
  EXPECT_EQ(run->waitFor(30s), 0);

  // The stored list's mirror, remembered as the door, is asked at once; the
  // resolvers, asked today already, are left alone.
  auto again = launch({}, listed);
  ASSERT_TRUE(eventually([&] { return testing::countOf(log(), "startup_target=" + site) == 2; }, 30s)) << log();
  EXPECT_EQ(testing::countOf(log(), "fresh gateway mirrors asked"), 1u) << log();
  EXPECT_EQ(testing::countOf(log(), "list record from"), 1u) << log();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  kill(recordedWindow().second, SIGTERM);
  EXPECT_EQ(again->waitFor(30s), 0);
}

// A site page that opens popups and runs shared workers with huge names: the
// stored address stays the app window's throughout, the app window stays the
// recorded one while it is minimised beside a popup, a second start restores
// it, and its own next page is stored.
TEST_F(LinuxLauncher, PopupsAndWorkersNeverTakeTheAppWindowsPlace) {
  startServers("--popups");
  const std::string site = testing::kSiteOrigin;
  auto run = launch();
  ASSERT_TRUE(eventually([&] { return recordedWindow().first != 0; }, 60s)) << log();
  ASSERT_TRUE(eventually([&] { return readWholeFile(file("last-visited-url.txt")) == site + "/popups\n"; }, 30s))
      << log();
  const auto [app, browserPid] = recordedWindow();
  // A click on the app window at `x`, focused first: a popup takes the focus as
  // it opens, and the browser does not take a click on an unfocused window for
  // the user's. Each click is somewhere else (xdotool waits for a move that a
  // pointer already in place never makes); a click that a busy machine lost is
  // made again.
  int clicks = 0;
  const auto clickUntil = [&, app = app](int x, const std::function<bool()>& done) {
    for (int attempt = 0; attempt < 6 && !done(); ++attempt) {
      std::system(("xdotool windowactivate " + std::to_string(app) + " sleep 1 mousemove --sync " +
                   std::to_string(x + 7 * ++clicks) + " 600 click 1 >/dev/null 2>&1")
                      .c_str());
      eventually(done, 5s);
    }
    return done();
  };
  const auto popupsOpen = [] {
    const std::string found = commandOutput("xdotool search --name '^Popup [0-9]+$'");
    return static_cast<int>(std::count(found.begin(), found.end(), '\n'));
  };
  for (int n = 1; n <= 3; ++n) ASSERT_TRUE(clickUntil(200, [&] { return popupsOpen() >= n; })) << "popup " << n;
  // Several polls later the stored page is still the app window's.
  std::this_thread::sleep_for(3s);
  EXPECT_EQ(readWholeFile(file("last-visited-url.txt")), site + "/popups\n");

  // Minimised beside the popups, the app window stays the recorded one, and a
  // second start brings it back.
  std::system(("xdotool windowminimize --sync " + std::to_string(app) + " >/dev/null 2>&1").c_str());
  std::this_thread::sleep_for(1500ms);  // a few tracking passes
  EXPECT_EQ(recordedWindow().first, app);
  auto second = launch();
  EXPECT_EQ(second->waitFor(15s), 0);
  EXPECT_TRUE(eventually([&, app = app] { return testing::activeWindowIs(app); }, 5s)) << testing::activeWindow();

  // The app window's own next page is stored.
  EXPECT_TRUE(clickUntil(1000, [&] { return readWholeFile(file("last-visited-url.txt")) == site + "/after\n"; }))
      << log();
  kill(browserPid, SIGTERM);
  EXPECT_EQ(run->waitFor(30s), 0);
}

}  // namespace
}  // namespace kestrimora
