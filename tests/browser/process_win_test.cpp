/*
 * Starts a helper program through the Windows process code and checks what reached it: its
 * arguments, its standard handles and the debugging pipe. A test that runs the helper names an
 * output file in KESTRIMORA_ARGS_OUT, waits for the child to exit and only then parses that file
 * with receivedBy. A last test covers a program that does not exist.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <windows.h>

#include "base/files.h"
#include "base/paths.h"
#include "browser/browser_launch.h"
#include "browser/process_win.h"
#include "support/temp_dir.h"
#include "support/win_child.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

// What the helper wrote: the arguments it received, then its report on its handles.
struct Received {
  std::vector<std::string> args;
  std::string handles;
};

// Each argument ends with a NUL and the handle report is whatever follows the last one: "a", NUL,
// NUL, "nul " gives the arguments "a" and "", then the report "nul ". An unreadable file gives an
// empty result, which the callers' comparisons reject.
Received receivedBy(const std::string& out) {
  const auto written = readWholeFile(out);
  if (!written) return {};
  Received received;
  size_t start = 0;
  for (size_t nul; (nul = written->find('\0', start)) != std::string::npos; start = nul + 1)
    received.args.push_back(written->substr(start, nul - start));
  received.handles = written->substr(start);
  return received;
}

TEST(StartProcess, ArgumentsArriveExactlyAsPassedWithNullStandardHandles) {
  TempDir dir("-پوشه");
  const std::string out = dir.file("args.bin");
  ScopedEnv env("KESTRIMORA_ARGS_OUT", out);
  // The helper sits in a folder whose name has a space and Persian letters.
  const std::string program = joinPath(dir.path(), "مرورگر test.exe");
  ASSERT_TRUE(std::filesystem::copy_file(pathFromUtf8(testing::besideTests("kestrimora_print_args.exe")),
                                         pathFromUtf8(program)));
  // A Windows child gets one command line and splits it itself, so these are the quoting edge
  // cases: an empty argument exists only in quotes, a backslash before a closing quote must be
  // doubled, and two backslashes before a literal quote become five.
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
  const Received received = receivedBy(out);
  EXPECT_EQ(received.args, args);
  EXPECT_EQ(received.handles, "nul nul nul none none ");
}

// Shares the signature of UpdateProcThreadAttribute so that it fits HandleListCall, and sets the
// last error as a failing system call does.
BOOL WINAPI refuseHandleList(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T) {
  SetLastError(ERROR_NOT_SUPPORTED);
  return FALSE;
}

// The pipe switch goes to the browser only with the descriptors it names: a
// browser told to talk over descriptors it lacks would fail or hang at start.
TEST(StartProcess, TheDebuggingPipeGoesWithItsSwitchOrNotAtAll) {
  struct Case {
    const char* name;
    HandleListCall listHandles;
    // What must arrive, not what is passed: both cases pass the same three arguments, and the
    // refused one expects two.
    std::vector<std::string> args;
    const char* descriptors;
    bool tracked;
  };
  const Case cases[] = {
      {"the handles listed",
       UpdateProcThreadAttribute,
       {"--app=x", kDevToolsPipeSwitch, "--no-first-run"},
       "pipe pipe ",
       true},
      {"the list refused", refuseHandleList, {"--app=x", "--no-first-run"}, "none none ", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    const std::string out = dir.file("args.bin");
    ScopedEnv env("KESTRIMORA_ARGS_OUT", out);
    auto pipes = ChildPipes::create();
    ASSERT_TRUE(pipes);
    auto process = startProcessListingWith(testing::besideTests("kestrimora_print_args.exe"),
                                           {"--app=x", kDevToolsPipeSwitch, "--no-first-run"}, &*pipes, c.listHandles);
    ASSERT_TRUE(process) << process.error();
    process.value().waitForExit();
    const Received received = receivedBy(out);
    EXPECT_EQ(received.args, c.args);
    // The report's first entries are not checked here, only the two for the pipe.
    EXPECT_THAT(received.handles, ::testing::EndsWith(c.descriptors));
    EXPECT_EQ(process.value().devtools != nullptr, c.tracked);
  }
}

TEST(StartProcess, AMissingProgramIsAnError) {
  TempDir dir;
  EXPECT_FALSE(startProcess(dir.file("missing.exe"), {}));
}

}  // namespace
}  // namespace kestrimora
