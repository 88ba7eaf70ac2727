// Test helper that behaves as the launcher expects of Chrome, built for Windows.
//
//   stand_in --make-window <title> [--minimized]
//       Shows a top-level window of Chrome's frame class with that title, writes
//       "<hwnd> <pid>" to the file named by KESTRIMORA_ARGS_OUT, and runs until
//       the window is closed.
//   stand_in --window-child <title>
//       Starts itself with --make-window in a child process, so that the window
//       belongs to a descendant, and waits for that child.
//   stand_in --app=<intro url> ... --user-data-dir=<profile> (as the launcher starts Chrome)
//       Holds the profile's "lockfile" as Chrome does, or, when another copy
//       holds it, hands over and ends at once. Fetches the intro page, "/ended"
//       and "/go" like the page's script would, answers the debugging pipe
//       (descriptors 3 and 4 of the C runtime) as an app window opened at the
//       intro that now shows the site's "/viewed", shows its window from a child process and ends when that window is
//       closed, or, like Chrome, closes it when the launcher's end of the pipe
//       goes. What it saw goes to "stand-in.log" in the profile.
//   With KESTRIMORA_STANDIN_NOTE set, whatever the arguments: writes the start
//   time (100 ns units) to that file and ends at once.
#include <windows.h>
// windows.h first: shellapi.h relies on its types.
#include <shellapi.h>

#include <io.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/owned_win.h"
#include "base/wide.h"
#include "browser/browser_launch.h"
#include "support/http_client.h"
#include "support/pattern.h"
#include "support/pipe_browser.h"

namespace {

using namespace kestrimora;

std::vector<std::string> arguments() {
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::vector<std::string> list;
  for (int i = 0; i < count; ++i) list.push_back(narrow(args[i]));
  return list;
}

std::string selfPath() {
  wchar_t path[MAX_PATH];
  GetModuleFileNameW(nullptr, path, MAX_PATH);
  return narrow(path);
}

int makeWindow(const std::string& title, bool minimized) {
  WNDCLASSW windowClass{};
  windowClass.lpfnWndProc = [](HWND window, UINT message, WPARAM w, LPARAM l) -> LRESULT {
    if (message == WM_DESTROY) PostQuitMessage(0);
    return DefWindowProcW(window, message, w, l);
  };
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"Chrome_WidgetWin_1";
  RegisterClassW(&windowClass);
  const HWND window = CreateWindowExW(0, L"Chrome_WidgetWin_1", wide(title).c_str(), WS_OVERLAPPEDWINDOW, 0, 0, 640,
                                      400, nullptr, nullptr, windowClass.hInstance, nullptr);
  // An owned popup, as browsers have; window discovery must pass it over.
  CreateWindowExW(0, L"Chrome_WidgetWin_1", L"popup", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, window, nullptr,
                  windowClass.hInstance, nullptr);
  ShowWindow(window, minimized ? SW_SHOWMINIMIZED : SW_SHOWNORMAL);
  const std::string out = environmentValue("KESTRIMORA_ARGS_OUT");
  if (!out.empty())
    writeOwnerOnlyFile(
        out, std::to_string(reinterpret_cast<uintptr_t>(window)) + " " + std::to_string(GetCurrentProcessId()));
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return 0;
}

int windowChild(const std::vector<std::string>& args) {
  auto child = startProcess(selfPath(), args);
  if (!child) return 3;
  child.value().waitForExit();
  return 0;
}

int actAsChrome(const std::vector<std::string>& args) {
  std::string intro, profile;
  for (const std::string& arg : args) {
    if (arg.rfind("--app=", 0) == 0) intro = arg.substr(6);
    if (arg.rfind("--user-data-dir=", 0) == 0) profile = arg.substr(16);
  }
  std::string report;
  for (size_t i = 1; i < args.size(); ++i) report += "arg " + args[i] + "\n";
  // Chrome's profile lock: written, shared for reading only, gone with the process.
  const OwnedFile lock(CreateFileW(wide(joinPath(profile, "lockfile")).c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                   CREATE_ALWAYS, FILE_FLAG_DELETE_ON_CLOSE, nullptr));
  if (!lock) {
    writeOwnerOnlyFile(joinPath(profile, "stand-in.log"), report + "handed over\n");
    return 0;
  }
  const auto parts = testing::wholeMatchGroups(intro, R"(http://127\.0\.0\.1:(\d+)/intro\?token=([0-9a-f]{40}))");
  if (!parts) {
    writeOwnerOnlyFile(joinPath(profile, "stand-in.log"), report + "bad intro url\n");
    return 4;
  }
  const auto port = static_cast<unsigned short>(std::stoi(parts->at(0)));
  const std::string token = parts->at(1);
  report += "intro " + std::to_string(testing::httpRequest(port, "GET", "/intro?token=" + token).status) + "\n";
  report += "ended " + std::to_string(testing::httpRequest(port, "GET", "/ended?token=" + token).status) + "\n";
  const testing::TestResponse go = testing::httpRequest(port, "GET", "/go?token=" + token);
  const std::string site = go.has("location") ? go.headers.at("location") : "";
  report += "go " + std::to_string(go.status) + " " + site + "\n";

  // The targets show the intro page first, then the page "in view".
  const intptr_t input = _get_osfhandle(kChildInputDescriptor), output = _get_osfhandle(kChildOutputDescriptor);
  if (input == -1 || output == -1) report += "no debugging pipe\n";
  testing::PipeBrowser devtools(PipeDuplex::adopt(input, output), testing::appWindowShowing(intro, site + "/viewed"));
  writeOwnerOnlyFile(joinPath(profile, "stand-in.log"), report);

  auto window = startProcess(selfPath(), {"--make-window", "Kestrimora Site"});
  if (!window) return 3;
  std::atomic<bool> closed{false};
  std::thread waiter([&] {
    window.value().waitForExit();
    closed = true;
  });
  while (!closed && !devtools.launcherGone()) Sleep(20);
  if (!closed) {
    const OwnedHandle child(OpenProcess(PROCESS_TERMINATE, FALSE, window.value().pid));
    if (child) TerminateProcess(child.get(), 0);
  }
  waiter.join();
  return 0;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // For the start benchmark: note the moment of the start and end at once.
  if (const std::string note = environmentValue("KESTRIMORA_STANDIN_NOTE"); !note.empty()) {
    FILETIME now;
    GetSystemTimePreciseAsFileTime(&now);
    const unsigned long long ticks = (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    writeOwnerOnlyFile(note, std::to_string(ticks));
    return 0;
  }
  const std::vector<std::string> args = arguments();
  if (args.size() >= 3 && args[1] == "--make-window") return makeWindow(args[2], args.size() > 3);
  if (args.size() >= 3 && args[1] == "--window-child") return windowChild({"--make-window", args[2]});
  return actAsChrome(args);
}
