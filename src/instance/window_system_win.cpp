/*
 * Answers questions about windows and process parentage straight from Win32, asking the system
 * anew each time and keeping no answers, so two answers about one window may come from different
 * moments. Windows travel as plain integers and become handles again only at each call. The parent
 * lookup is separate from the window object and checks the recorded parent id against the start
 * times of both processes.
 */
#include <windows.h>

#include "base/owned_win.h"
#include "base/wide.h"
#include "base/win32_procs.h"
#include "instance/window_system.h"

namespace kestrimora {
namespace {

HWND asWindow(uintptr_t window) { return reinterpret_cast<HWND>(window); }

class Win32Windows final : public WindowSystem {
 public:
  void enumWindows(const std::function<bool(uintptr_t)>& visit) override {
    // The callback and its state live only for this call.
    using Visit = std::function<bool(uintptr_t)>;
    // Without captures the lambda converts to the plain function pointer Win32 takes, so the
    // visitor travels as a pointer in the LPARAM. Returning FALSE ends the enumeration early.
    const WNDENUMPROC callback = [](HWND window, LPARAM state) -> BOOL {
      return (*reinterpret_cast<const Visit*>(state))(reinterpret_cast<uintptr_t>(window)) ? TRUE : FALSE;
    };
    win32::EnumWindows(callback, reinterpret_cast<LPARAM>(&visit));
  }
  uint32_t ownerProcess(uintptr_t window) override {
    DWORD pid = 0;
    win32::GetWindowThreadProcessId(asWindow(window), &pid);
    return pid;
  }
  bool visible(uintptr_t window) override { return win32::IsWindowVisible(asWindow(window)); }
  uintptr_t ownerWindow(uintptr_t window) override {
    return reinterpret_cast<uintptr_t>(win32::GetWindow(asWindow(window), GW_OWNER));
  }
  std::string className(uintptr_t window) override {
    // The size counts wide characters with the closing NUL, so a longer class name is cut to 127.
    wchar_t name[128] = {};
    if (win32::GetClassNameW(asWindow(window), name, 128) == 0) return "";
    return narrow(name);
  }
  bool titled(uintptr_t window) override { return win32::GetWindowTextLengthW(asWindow(window)) != 0; }
  bool exists(uintptr_t window) override { return win32::IsWindow(asWindow(window)); }
  bool minimized(uintptr_t window) override { return win32::IsIconic(asWindow(window)); }
  void restore(uintptr_t window) override { win32::ShowWindow(asWindow(window), SW_RESTORE); }
  void bringToTop(uintptr_t window) override { win32::BringWindowToTop(asWindow(window)); }
  bool setForeground(uintptr_t window) override { return win32::SetForegroundWindow(asWindow(window)); }
};

}  // namespace

WindowSystem& systemWindows() {
  static Win32Windows windows;
  return windows;
}

namespace {

// When the process was started, in the system's 100 ns units; 0 when unknown.
unsigned long long startTime(HANDLE process) {
  FILETIME created{}, exited{}, kernel{}, user{};
  if (!GetProcessTimes(process, &created, &exited, &kernel, &user)) return 0;
  // The cast must come before the shift, as a DWORD has only 32 bits: high 1 and low 5 give
  // 4294967301.
  return (static_cast<unsigned long long>(created.dwHighDateTime) << 32) | created.dwLowDateTime;
}

}  // namespace

std::optional<uint32_t> systemParentOf(uint32_t pid) {
  const OwnedHandle process(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, pid));
  if (!process) return std::nullopt;
  PROCESS_BASIC_INFORMATION basic{};
  if (win32::NtQueryInformationProcess(process.get(), ProcessBasicInformation, &basic, sizeof basic, nullptr) != 0)
    return std::nullopt;
  const auto parent = static_cast<uint32_t>(basic.InheritedFromUniqueProcessId);
  // Windows keeps the id of a parent that has ended, and the id may since have
  // gone to a process started later, which cannot be the parent.
  const OwnedHandle parentProcess(OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, parent));
  // A parent started at 500 is refused for a child started at 300; equal times pass. A parent that
  // cannot be opened, or whose time reads as 0, is still returned.
  if (parentProcess && startTime(parentProcess.get()) > startTime(process.get())) return std::nullopt;
  return parent;
}

}  // namespace kestrimora
