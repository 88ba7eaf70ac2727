/*
 * Finds a browser on Windows, either a chrome.exe in its standard folders or on PATH, or the
 * program registered for https links. The fixture clears the registry keys and points the
 * environment away from installed browsers, so browserPath sees what a test adds. For a registered
 * browser the way leads from the ProgId in UserChoice to the open command of that class, and from
 * there to an executable that must exist. Some tests call lookupChrome and defaultBrowser directly
 * to check one of these ways alone.
 */
#include "browser/browser_discovery.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

#include "base/executable_search.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/wide.h"
#include "base/registry.h"
#include "support/temp_dir.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

const wchar_t kUserChoice[] = L"Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice";

// Registry values written into the test prefix's HKCU and removed afterwards. A
// fresh prefix names Wine's own browser as the https choice; each test starts
// without any choice.
class RegistryFixture : public ::testing::Test {
 protected:
  // Clears what the prefix or a run that broke off left behind, before the test writes its own
  // values.
  void SetUp() override { TearDown(); }
  void TearDown() override {
    // The results are ignored because a key that was never written is a normal case.
    RegDeleteTreeW(HKEY_CURRENT_USER, kUserChoice);
    RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\Classes\\KestrimoraTestProg");
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, L"Software\\Classes\\KestrimoraTestProg");
  }
  void setString(HKEY root, const std::wstring& key, const wchar_t* name, const std::string& value,
                 DWORD type = REG_SZ) {
    const std::wstring data = wide(value);
    // The size is in bytes and counts the terminating NUL: 3 characters take (3 + 1) * 2 = 8
    // bytes. RegSetKeyValueW creates a missing key, and a null name sets the key's default value.
    ASSERT_EQ(RegSetKeyValueW(root, key.c_str(), name, type, data.c_str(), DWORD((data.size() + 1) * sizeof(wchar_t))),
              ERROR_SUCCESS);
  }
  void setProgId() { setString(HKEY_CURRENT_USER, kUserChoice, L"ProgId", "KestrimoraTestProg"); }
  void setCommand(const std::string& command, DWORD type = REG_SZ) {
    setString(HKEY_CURRENT_USER, L"Software\\Classes\\KestrimoraTestProg\\shell\\open\\command", nullptr, command,
              type);
  }
  std::string makeExecutable(const std::string& name) {
    const std::string path = dir_.file(name);
    // Two bytes are enough, because the tests look the file up and never run it.
    EXPECT_TRUE(writeOwnerOnlyFile(path, "MZ"));
    return path;
  }

  // Declared first because noPath_ takes its folder from it: members are built in this order and
  // destroyed in reverse. The suffix puts non-ASCII characters into each path below it.
  TempDir dir_{"-مرورگر"};
  ScopedEnv noPath_{"PATH", dir_.file("empty")};
  ScopedEnv noProgramFiles_{"ProgramFiles", std::nullopt};
  ScopedEnv noProgramFilesX86_{"ProgramFiles(x86)", std::nullopt};
  ScopedEnv noLocalAppData_{"LOCALAPPDATA", std::nullopt};
};

TEST_F(RegistryFixture, WithoutUserChoiceThereIsNoDefaultBrowser) {
  const auto choice = browserPath();
  ASSERT_FALSE(choice) << choice.value().path;
  EXPECT_EQ(choice.error(), "Windows default browser ProgId not found");
}

TEST_F(RegistryFixture, QuotedCommandUnderAPersianFolderGivesTheBrowser) {
  const std::string firefox = makeExecutable("firefox.exe");
  setProgId();
  // Only the quoted part is the program. The kind follows from its file name, and the display name
  // is the ProgId.
  setCommand("\"" + firefox + "\" -osint -url \"%1\"");
  const auto choice = browserPath();
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice.value().path, firefox);
  EXPECT_EQ(choice.value().kind, BrowserKind::Firefox);
  EXPECT_EQ(choice.value().displayName, "KestrimoraTestProg");
}

TEST_F(RegistryFixture, ExpandableDataIsReadUnexpanded) {
  setProgId();
  // The spaces around the command are trimmed and the variable is left as text. No file has that
  // literal path, so no browser is found.
  setCommand("  %KM_NOT_EXPANDED%\\b.exe %1 ", REG_EXPAND_SZ);
  EXPECT_EQ(regValue("HKCU\\Software\\Classes\\KestrimoraTestProg\\shell\\open\\command", ""),
            "%KM_NOT_EXPANDED%\\b.exe %1");
  const auto choice = defaultBrowser();
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error(), "default browser executable not found for KestrimoraTestProg");
}

TEST_F(RegistryFixture, OtherTypesAndUnusableCommandsFail) {
  setProgId();
  const DWORD number = 7;
  // A number where text is expected reads as an empty string.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\Classes\\KestrimoraTestProg\\shell\\open\\command", nullptr,
                            REG_DWORD, &number, sizeof number),
            ERROR_SUCCESS);
  EXPECT_EQ(regValue("HKCU\\Software\\Classes\\KestrimoraTestProg\\shell\\open\\command", ""), "");
  EXPECT_FALSE(defaultBrowser());

  // The second quote closes the first at once, which leaves an empty program name although b.exe
  // exists.
  setCommand("\"\"" + makeExecutable("b.exe") + "\"");
  const auto choice = defaultBrowser();
  ASSERT_FALSE(choice);
  EXPECT_EQ(choice.error(), "default browser executable not found for KestrimoraTestProg");
  setCommand(" \t ");
  EXPECT_EQ(regValue("HKCU\\Software\\Classes\\KestrimoraTestProg\\shell\\open\\command", ""), "");
}

TEST_F(RegistryFixture, MergedClassRootIsTheFallback) {
  const std::string edge = makeExecutable("MSEDGE.EXE");
  setProgId();
  // No command is set under HKCU, so this one is found through the machine's classes. The
  // upper-case file name is still recognised as Chromium.
  setString(HKEY_LOCAL_MACHINE, L"Software\\Classes\\KestrimoraTestProg\\shell\\open\\command", nullptr,
            edge + " --single-argument %1");
  const auto choice = defaultBrowser();
  ASSERT_TRUE(choice) << choice.error();
  EXPECT_EQ(choice.value().path, edge);
  EXPECT_EQ(choice.value().kind, BrowserKind::Chromium);
}

TEST_F(RegistryFixture, ChromeIsFoundInItsStandardPlacesFirst) {
  const auto install = [&](const std::string& base) {
    const std::string folder = joinPath(base, "Google\\Chrome\\Application");
    createPrivateDirectories(folder);
    writeOwnerOnlyFile(joinPath(folder, "chrome.exe"), "MZ");
    return joinPath(folder, "chrome.exe");
  };
  const std::string programFiles = dir_.file("pf");
  const std::string x86 = dir_.file("pf86");
  const std::string local = dir_.file("local");
  install(programFiles);
  const std::string inX86 = install(x86);
  install(local);
  {
    // All three places hold a chrome.exe, so the result shows that ProgramFiles comes first.
    ScopedEnv a("ProgramFiles", programFiles), b("ProgramFiles(x86)", x86), c("LOCALAPPDATA", local);
    EXPECT_EQ(lookupChrome(), joinPath(programFiles, "Google\\Chrome\\Application\\chrome.exe"));
    const auto choice = browserPath();
    EXPECT_EQ(choice.value().kind, BrowserKind::Chromium);
    EXPECT_EQ(choice.value().displayName, "Google Chrome");
  }
  {
    ScopedEnv b("ProgramFiles(x86)", x86);
    EXPECT_EQ(lookupChrome(), inX86);
  }
  {
    // A folder named chrome.exe is passed over.
    const std::string fake = dir_.file("fake");
    // Makes the last part a folder too, so the name exists but is no file, and the search has to
    // go on to LOCALAPPDATA.
    createPrivateDirectories(joinPath(fake, "Google\\Chrome\\Application\\chrome.exe"));
    ScopedEnv a("ProgramFiles", fake), c("LOCALAPPDATA", local);
    EXPECT_EQ(lookupChrome(), joinPath(local, "Google\\Chrome\\Application\\chrome.exe"));
  }
}

TEST_F(RegistryFixture, PathSearchNeverTakesTheCurrentFolder) {
  const std::string onPath = dir_.file("bin");
  createPrivateDirectories(onPath);
  writeOwnerOnlyFile(joinPath(onPath, "chrome.exe"), "MZ");
  const std::string here = dir_.file("here");
  createPrivateDirectories(here);
  const auto previous = std::filesystem::current_path();
  // The current folder belongs to the whole process, so it is put back at the end. A fatal check
  // in between would return early and skip that.
  std::filesystem::current_path(pathFromUtf8(here));
  {
    // The empty entry between the two semicolons must not stand for the current folder.
    ScopedEnv path("PATH", dir_.file("none") + ";;" + onPath);
    EXPECT_EQ(lookupChrome(), joinPath(onPath, "chrome.exe"));
    EXPECT_EQ(browserPath().value().displayName, "Google Chrome");
    {
      ScopedEnv quoted("PATH", dir_.file("none") + ";\"" + onPath + "\"");
      EXPECT_EQ(lookupChrome(), joinPath(onPath, "chrome.exe")) << "a quoted entry is unquoted";
    }

    // From here on the current folder holds a chrome.exe of its own, which the remaining blocks
    // rely on.
    writeOwnerOnlyFile(joinPath(here, "chrome.exe"), "MZ");
    EXPECT_EQ(lookupChrome(), "") << "a different chrome.exe in the current folder blocks the search";
  }
  {
    ScopedEnv path("PATH", here);
    EXPECT_EQ(lookupChrome(), joinPath(here, "chrome.exe")) << "the same file through PATH is fine";
  }
  {
    // The dot names the current folder, where a chrome.exe does exist, and it is still not taken.
    ScopedEnv path("PATH", ".");
    EXPECT_EQ(lookupChrome(), "") << "relative PATH entries give nothing";
  }
  {
    ScopedEnv path("PATH", dir_.file("none"));
    EXPECT_EQ(lookupChrome(), "");
  }
  // Has to come before the fixture removes dir_, since Windows does not delete a folder that is a
  // process's current one.
  std::filesystem::current_path(previous);
}

}  // namespace
}  // namespace kestrimora
