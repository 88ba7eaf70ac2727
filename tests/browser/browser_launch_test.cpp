/*
 * Checks how a browser is started: the arguments for each kind, their quoting into one Windows
 * command line, and the files put into the profile beforehand. The profile tests share a temporary
 * folder and launch a path that does not exist, so launchBrowser prepares the profile and then
 * fails to start anything. The tests then compare what it left on disk, which works only while the
 * seed and the log line are written before the start is tried.
 */
#include "browser/browser_launch.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "support/temp_dir.h"
#include "support/unopened_log.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using ::testing::ElementsAre;
using testing::TempDir;

TEST(BrowserLaunch, ArgumentListsByKind) {
  const std::string url = "http://127.0.0.1:5/intro?token=ab";
  const std::string profile = "C:\\Users\\A B\\Kestrimora\\BrowserProfile";
  EXPECT_THAT(browserArgs(BrowserKind::Chromium, url, profile),
              ElementsAre("--app=" + url, "--start-fullscreen", "--start-maximized", "--window-size=1280,800",
                          "--disable-translate", "--disable-features=Translate,TranslateUI", "--remote-debugging-pipe",
                          "--no-first-run", "--no-default-browser-check", "--disable-session-crashed-bubble",
                          "--user-data-dir=" + profile));
  EXPECT_THAT(browserArgs(BrowserKind::Firefox, url, profile),
              ElementsAre("--new-instance", "--kiosk", "-profile", profile, url));
  EXPECT_THAT(browserArgs(BrowserKind::Generic, url, profile), ElementsAre(url));
}

TEST(BrowserLaunch, CommandLineQuoting) {
  struct Case {
    std::vector<std::string> elements;
    const char* line;
  };
  const Case cases[] = {
      {{"C:\\Program Files\\B\\b.exe", "--user-data-dir=C:\\Users\\A B\\P"},
       "\"C:\\Program Files\\B\\b.exe\" \"--user-data-dir=C:\\Users\\A B\\P\""},
      {{"b.exe", "", "tab\there"}, "b.exe \"\" \"tab\there\""},
      {{"b.exe", "say \"hi\""}, "b.exe \"say \\\"hi\\\"\""},
      {{"b.exe", "a\\\"b"}, "b.exe a\\\\\\\"b"},
      {{"b.exe", "C:\\dir with space\\"}, "b.exe \"C:\\dir with space\\\\\""},
      {{"b.exe", "C:\\plain\\"}, "b.exe C:\\plain\\"},
      {{"b.exe", "--app=http://x/?a=1&b=2"}, "b.exe --app=http://x/?a=1&b=2"},
  };
  for (const Case& c : cases) EXPECT_EQ(windowsCommandLine(c.elements), c.line);
}

class ProfileTest : public ::testing::Test {
 protected:
  // value() needs a usable folder, so the test of the failure calls persistentProfile itself.
  std::string profile() { return persistentProfile(dir_.path()).value(); }
  std::string preferences() { return joinPath(joinPath(profile(), "Default"), "Preferences"); }
  Result<BrowserProcess> launch(BrowserKind kind, LauncherLog& log = testing::unopenedLog()) {
    return launchBrowser({dir_.file("no-such-browser"), kind, "Google Chrome"}, "http://127.0.0.1:1/intro", profile(),
                         false, log);
  }
  TempDir dir_;
};

TEST_F(ProfileTest, ChromiumSeedIsWrittenOnlyOnTheFirstStart) {
  EXPECT_EQ(profile(), joinPath(dir_.path(), "BrowserProfile"));
  EXPECT_FALSE(launch(BrowserKind::Chromium)) << "the stand-in path does not exist";
  const auto seed = readWholeFile(preferences());
  ASSERT_TRUE(seed);
  EXPECT_EQ(*seed, R"({"intl":{"accept_languages":"fa,fa-IR,en-US,en"},"profile":{"default_content_setting_values":)"
                   R"({"automatic_downloads":1}},"translate":{"enabled":false}})");

  // The browser rewrites this file with its own settings, and a second start must keep what it
  // finds.
  ASSERT_TRUE(writeOwnerOnlyFile(preferences(), "{\"rewritten\":true}"));
  launch(BrowserKind::Chromium);
  EXPECT_EQ(readWholeFile(preferences()), "{\"rewritten\":true}");
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(joinPath(profile(), "user.js"))));
}

TEST_F(ProfileTest, FirefoxUserJsIsRewrittenOnEveryStart) {
  const std::string userJs = joinPath(profile(), "user.js");
  launch(BrowserKind::Firefox);
  const std::string seed =
      "user_pref(\"browser.translations.enable\", false);\n"
      "user_pref(\"browser.translations.automaticallyPopup\", false);\n";
  EXPECT_EQ(readWholeFile(userJs), seed);
  // Unlike the Chromium preferences, a changed user.js is put back on the next start.
  ASSERT_TRUE(writeOwnerOnlyFile(userJs, "changed"));
  launch(BrowserKind::Firefox);
  EXPECT_EQ(readWholeFile(userJs), seed);
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(joinPath(profile(), "Default"))));
}

TEST_F(ProfileTest, GenericKindGetsNoSeedAndTheLogLineComesFirst) {
  LauncherLog log;
  ASSERT_TRUE(log.open(dir_.path()));
  EXPECT_FALSE(launch(BrowserKind::Generic, log));
  // Closed first so that the whole line is in the file before it is read.
  log.close();
  // The folder itself has been made by profile(), but nothing was put into it.
  EXPECT_TRUE(std::filesystem::is_empty(pathFromUtf8(profile())));
  EXPECT_EQ(readWholeFile(dir_.file("launcher.log")),
            "selected_browser=Google Chrome kind=generic startup_internet=false\n");
}

TEST_F(ProfileTest, AFileInThePlaceOfTheProfileFails) {
  // The profile folder cannot be made where a file already has its name.
  ASSERT_TRUE(writeOwnerOnlyFile(dir_.file("BrowserProfile"), "x"));
  EXPECT_FALSE(persistentProfile(dir_.path()));
}

}  // namespace
}  // namespace kestrimora
