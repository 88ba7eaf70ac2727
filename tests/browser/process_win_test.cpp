#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "base/files.h"
#include "base/paths.h"
#include "browser/browser_launch.h"
#include "support/temp_dir.h"
#include "support/win_child.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(StartProcess, ArgumentsArriveExactlyAsPassedWithNullStandardHandles) {
  TempDir dir("-پوشه");
  const std::string out = dir.file("args.bin");
  ScopedEnv env("KESTRIMORA_ARGS_OUT", out);
  // The helper sits in a folder whose name has a space and Persian letters.
  const std::string program = joinPath(dir.path(), "مرورگر test.exe");
  ASSERT_TRUE(std::filesystem::copy_file(pathFromUtf8(testing::besideTests("kestrimora_print_args.exe")),
                                         pathFromUtf8(program)));
  const std::vector<std::string> args{"--app=http://127.0.0.1:5/intro?token=ab&x=1",
                                      "--user-data-dir=C:\\Users\\A B\\Kestrimora\\BrowserProfile",
                                      "",
                                      "say \"hi\"",
                                      "trailing\\",
                                      "space and trailing\\",
                                      "a\\\\\"b",
                                      "tab\tinside",
                                      "کاربر فارسی"};
  auto process = startProcess(program, args);
  ASSERT_TRUE(process) << process.error();
  EXPECT_NE(process.value().pid, 0u);
  process.value().waitForExit();
  const auto written = readWholeFile(out);
  ASSERT_TRUE(written);
  std::vector<std::string> received;
  size_t start = 0;
  for (size_t nul; (nul = written->find('\0', start)) != std::string::npos; start = nul + 1)
    received.push_back(written->substr(start, nul - start));
  EXPECT_EQ(received, args);
  EXPECT_EQ(written->substr(start), "nul nul nul ");
}

TEST(StartProcess, AMissingProgramIsAnError) {
  TempDir dir;
  EXPECT_FALSE(startProcess(dir.file("missing.exe"), {}));
}

}  // namespace
}  // namespace kestrimora
