// Helper for trying a release under Wine: starts a program as Explorer would
// start a user's program under UAC, not elevated (with the linked limited token
// of this process's, which under Wine is an administrator's), and waits for it.
//   kestrimora_run_limited PROGRAM [ARGUMENT...]   ends with the program's exit status
#include <windows.h>
#include <shellapi.h>

#include <chrono>
#include <string>
#include <vector>

#include "base/wide.h"
#include "support/win_child.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!args || count < 2) return 2;
  std::vector<std::string> rest;
  for (int i = 2; i < count; ++i) rest.push_back(kestrimora::narrow(args[i]));
  kestrimora::testing::WinChild child(kestrimora::narrow(args[1]), rest, kestrimora::testing::WinChild::Token::Limited);
  if (!child.started()) return 2;
  return static_cast<int>(child.waitFor(std::chrono::milliseconds(INFINITE)));
}
