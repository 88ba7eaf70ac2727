/*
 * Checks the string handling that turns a browser's registered command into a program path and a
 * browser kind. Each test runs a table of inputs through one function and prints the input of a
 * row that fails; only variable expansion also depends on the environment, which is set up
 * beforehand.
 */
#include "browser/registry_command.h"

#include <gtest/gtest.h>

#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;

TEST(RegistryCommand, ShellReferencesAreExpandedPercentOnesNot) {
  ScopedEnv base("KM_BASE", "C:\\Apps");
  // A variable named by a digit shows where such a name ends: "a$1b" reads $1 and keeps the b,
  // giving "afirstb", where a longer name "1b" would have found nothing.
  ScopedEnv one("1", "first");
  ScopedEnv unset("KM_UNSET", std::nullopt);
  struct Case {
    const char* text;
    const char* expected;
  };
  const Case cases[] = {
      {"$KM_BASE\\b.exe", "C:\\Apps\\b.exe"},
      {"${KM_BASE}x", "C:\\Appsx"},
      {"$KM_UNSET|", "|"},
      {"a$1b", "afirstb"},
      {"${}x", "x"},             // empty brace reference dropped
      {"${KM_BASE", "KM_BASE"},  // never closed: "${" dropped
      {"cost $", "cost $"},
      {"a$%b", "a$%b"},
      {"%ProgramFiles%\\x.exe", "%ProgramFiles%\\x.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(expandShellVariables(c.text), c.expected) << c.text;
}

TEST(RegistryCommand, ExecutableIsTakenFromQuotesOrUpToExe) {
  struct Case {
    const char* command;
    const char* expected;
  };
  // A quoted path runs to the next quote, so two quotes in a row give nothing. Without a closing
  // quote, or with no quotes, the path ends after ".exe" in either case, so spaces in folders
  // survive; with no ".exe" the result is empty.
  const Case cases[] = {
      {"\"C:\\Program Files\\Mozilla Firefox\\firefox.exe\" -osint -url \"%1\"",
       "C:\\Program Files\\Mozilla Firefox\\firefox.exe"},
      {"  \"C:\\b\\brave.exe\"", "C:\\b\\brave.exe"},
      {"C:\\Program Files\\Microsoft\\Edge\\MSEDGE.EXE --single-argument %1",
       "C:\\Program Files\\Microsoft\\Edge\\MSEDGE.EXE"},
      {"\"C:\\Never Closed\\x.exe --flag", "C:\\Never Closed\\x.exe"},
      {"\"\"C:\\x.exe\"", ""},
      {"C:\\tools\\browser --url", ""},
      {"   ", ""},
      {"", ""},
      {"%LOCALAPPDATA%\\B\\b.exe %1", "%LOCALAPPDATA%\\B\\b.exe"},
  };
  for (const Case& c : cases) EXPECT_EQ(executableFromRegistryCommand(c.command), c.expected) << c.command;
}

TEST(RegistryCommand, KindFollowsTheFileName) {
  struct Case {
    const char* path;
    const char* kind;
  };
  // The whole last path component must match, ignoring case, so neither a prefix nor a further
  // extension counts.
  const Case cases[] = {
      {"C:\\x\\chrome.exe", "chromium"},
      {"C:\\x\\MSEDGE.EXE", "chromium"},
      {"C:/x/brave.exe", "chromium"},
      {"vivaldi.exe", "chromium"},
      {"C:\\opera.exe", "chromium"},
      {"C:\\opera_gx.exe", "chromium"},
      {"C:\\Chromium\\chromium.exe", "generic"},  // not among the six that Windows knows
      {"C:\\Mozilla\\firefox.exe", "firefox"},
      {"C:\\x\\waterfox.exe", "generic"},
      {"C:\\chrome.exe.bak", "generic"},
      {"C:\\x\\mychrome.exe", "generic"},
  };
  for (const Case& c : cases) EXPECT_STREQ(kindName(browserKindOf(c.path)), c.kind) << c.path;
}

}  // namespace
}  // namespace kestrimora
