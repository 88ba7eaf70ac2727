// Joining and cleaning Windows paths as plain strings: drives, shares, both
// separators.
#include <gtest/gtest.h>

#include "base/files.h"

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

}  // namespace
}  // namespace kestrimora
