// Joining and cleaning Windows paths as plain strings: drives, shares, both
// separators.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/files.h"
#include "base/paths.h"
#include "base/wide.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

TEST(WindowsPaths, JoinAndClean) {
  const struct {
    const char *base, *name, *joined;
  } cases[] = {
      {"C:\\Users\\a\\AppData\\Local", "Kestrimora", "C:\\Users\\a\\AppData\\Local\\Kestrimora"},
      {"C:\\Users\\a\\", "Programs/Kestrimora/", "C:\\Users\\a\\Programs\\Kestrimora"},
      {"C:/x/./y", "..\\z", "C:\\x\\z"},
      {"C:\\", "..\\..", "C:\\"},
      {"C:\\", "", "C:\\"},
      {"C:\\tests", "..\\kestrimora.exe", "C:\\kestrimora.exe"},
      {"\\\\server\\share\\dir", "file.txt", "\\\\server\\share\\dir\\file.txt"},
      {"C:\\Users", "D:\\Other", "D:\\Other"},
      {"C:\\Users", "\\Windows", "C:\\Windows"},
      {"\\\\server\\share", "\\x", "\\\\server\\x"},
      {"relative", "..\\..\\x", "..\\x"},
      {"a", "..", "."},
      {"", "", ""},
      {"Z:/work/build/release-test", "old\\kestrimora-0.9.0-setup.exe",
       "Z:\\work\\build\\release-test\\old\\kestrimora-0.9.0-setup.exe"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

TEST(WindowsPaths, AbsoluteWithADriveOrShareAndARootFolder) {
  EXPECT_TRUE(isAbsolutePath("C:\\Windows"));
  EXPECT_TRUE(isAbsolutePath("c:/"));
  EXPECT_TRUE(isAbsolutePath("\\\\server\\share"));
  EXPECT_FALSE(isAbsolutePath("C:Windows"));  // relative to the drive's current folder
  EXPECT_FALSE(isAbsolutePath("\\Windows"));  // relative to the current drive
  EXPECT_FALSE(isAbsolutePath("Windows\\System32"));
  EXPECT_FALSE(isAbsolutePath(""));
}

// A symbolic link is taken for what it names: a link to nothing is missing.
TEST(WindowsPaths, KindsFollowSymbolicLinks) {
  testing::TempDir dir;
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("file"), "x"));
  const struct {
    const char* link;
    const char* target;
    DWORD flags;
    PathKind kind;
  } cases[] = {
      {"to-file", "file", 0, PathKind::File},
      {"to-folder", ".", SYMBOLIC_LINK_FLAG_DIRECTORY, PathKind::Folder},
      {"to-nothing", "missing\\chrome.exe", 0, PathKind::Missing},
  };
  for (const auto& c : cases) {
    if (!CreateSymbolicLinkW(wide(dir.file(c.link)).c_str(), wide(dir.file(c.target)).c_str(),
                             c.flags | SYMBOLIC_LINK_FLAG_ALLOW_UNPRIVILEGED_CREATE))
      GTEST_SKIP() << "this system makes no symbolic links here: " << GetLastError();
    // Wine 8 makes the link but cannot open a file through it.
    if (c.kind == PathKind::File && !readWholeFile(dir.file(c.link)))
      GTEST_SKIP() << "this system cannot open a file through the link it made";
    EXPECT_EQ(pathKind(dir.file(c.link)), c.kind) << c.link;
  }
}

}  // namespace
}  // namespace kestrimora
