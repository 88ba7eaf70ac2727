/*
 * Locates files relative to the running test binary and runs child processes whose end a test can
 * wait for. The WinChild constructor starts the process and keeps its handle, waitFor reads the
 * exit status through that handle, and the destructor ends a child that is still running before
 * closing it. After a failed start the handle stays null, and the other methods check for that.
 */
#include <windows.h>

#include "base/paths.h"
#include "base/wide.h"
#include "browser/browser_launch.h"
#include "support/win_child.h"

namespace kestrimora::testing {

namespace {
std::wstring testsFolder() {
  wchar_t self[MAX_PATH];
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::wstring path(self);
  // Drops the last backslash too: C:\build\tests\a.exe becomes C:\build\tests.
  path.resize(path.rfind(L'\\'));
  return path;
}
}  // namespace

std::string besideTests(const std::string& name) { return joinPath(narrow(testsFolder()), name); }

std::string inBuildFolder(const std::string& name) { return joinPath(narrow(testsFolder()), "..\\" + name); }

WinChild::WinChild(const std::string& program, const std::vector<std::string>& args, Token token) {
  std::vector<std::string> elements{program};
  elements.insert(elements.end(), args.begin(), args.end());
  // Kept in a writable string, because CreateProcessW may modify the command line it is given.
  std::wstring line = wide(windowsCommandLine(elements));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  HANDLE own = nullptr;
  TOKEN_LINKED_TOKEN linked{};
  DWORD size = 0;
  // Token::Inherited skips the query and leaves the linked token null, which selects plain
  // CreateProcessW below.
  if (token == Token::Limited && !(OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &own) &&
                                   GetTokenInformation(own, TokenLinkedToken, &linked, sizeof linked, &size)))
    linked.LinkedToken = nullptr;
  if (own) CloseHandle(own);
  if (token == Token::Limited && !linked.LinkedToken) return;  // not started: the test fails on it
  const bool created =
      linked.LinkedToken
          ? CreateProcessAsUserW(linked.LinkedToken, wide(program).c_str(), line.data(), nullptr, nullptr, FALSE,
                                 CREATE_UNICODE_ENVIRONMENT, nullptr, nullptr, &startup, &info)
          : CreateProcessW(wide(program).c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_UNICODE_ENVIRONMENT,
                           nullptr, nullptr, &startup, &info);
  if (linked.LinkedToken) CloseHandle(linked.LinkedToken);
  if (created) {
    CloseHandle(info.hThread);
    // The open handle keeps the exit status readable after the child has ended.
    process_ = info.hProcess;
    pid_ = info.dwProcessId;
  }
}

WinChild::~WinChild() {
  if (!process_) return;
  // A zero timeout merely asks whether the child is still running.
  if (WaitForSingleObject(process_, 0) == WAIT_TIMEOUT) TerminateProcess(process_, 1);
  CloseHandle(process_);
}

long WinChild::waitFor(std::chrono::milliseconds timeout) {
  if (!process_ || WaitForSingleObject(process_, static_cast<DWORD>(timeout.count())) != WAIT_OBJECT_0) return -1;
  DWORD status = 0;
  GetExitCodeProcess(process_, &status);
  return static_cast<long>(status);
}

}  // namespace kestrimora::testing
