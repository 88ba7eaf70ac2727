// Joining and cleaning POSIX paths as plain strings.
#include <gtest/gtest.h>

#include "base/paths.h"

namespace kestrimora {
namespace {

TEST(PosixPaths, JoinAndClean) {
  // A .. removes the component before it, and what happens to a surplus depends on the base: /a
  // with ../../.. stops at the root and gives /, while relative with ../../x spends one .. on
  // relative and keeps the other, giving ../x. A backslash is an ordinary character here.
  const struct {
    const char *base, *name, *joined;
  } cases[] = {
      {"/home/user", "Kestrimora", "/home/user/Kestrimora"},
      {"/home/user/", "a//b/", "/home/user/a/b"},
      {"/home/./user", "../other/./x", "/home/other/x"},
      {"/", "..", "/"},
      {"/a", "../../..", "/"},
      {"relative", "../../x", "../x"},
      {"a", "..", "."},
      {"", "x", "x"},
      {"", "", ""},
      {"/home/user", "/etc/x", "/etc/x"},
      {"/usr/bin/", "", "/usr/bin"},
      {"dir", "name\\with\\backslashes", "dir/name\\with\\backslashes"},
  };
  for (const auto& c : cases) EXPECT_EQ(joinPath(c.base, c.name), c.joined) << c.base << " + " << c.name;
}

// Only a leading slash counts, so an empty string is relative.
TEST(PosixPaths, AbsoluteFromTheRootOnly) {
  EXPECT_TRUE(isAbsolutePath("/usr/bin"));
  EXPECT_TRUE(isAbsolutePath("/"));
  EXPECT_FALSE(isAbsolutePath("usr/bin"));
  EXPECT_FALSE(isAbsolutePath("./bin"));
  EXPECT_FALSE(isAbsolutePath(""));
}

}  // namespace
}  // namespace kestrimora
