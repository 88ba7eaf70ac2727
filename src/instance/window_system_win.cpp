#include <windows.h>
// windows.h first: tlhelp32.h relies on its types.
#include <tlhelp32.h>

#include "base/utf.h"
#include "base/win32_procs.h"
#include "instance/window_system.h"

namespace kestrimora {
namespace {

using win32::call;
using win32::Proc;

class Win32Windows final : public WindowSystem {
 public:
  void enumWindows(const std::function<bool(uintptr_t)>& visit) override {
    // The callback and its state live only for this call.
    using Visit = std::function<bool(uintptr_t)>;
    const auto callback = +[](HWND window, LPARAM state) -> BOOL {
      return (*reinterpret_cast<const Visit*>(state))(reinterpret_cast<uintptr_t>(window)) ? TRUE : FALSE;
    };
    call(Proc::EnumWindows, reinterpret_cast<uintptr_t>(callback), reinterpret_cast<uintptr_t>(&visit));
  }
  uint32_t ownerProcess(uintptr_t window) override {
    DWORD pid = 0;
    call(Proc::GetWindowThreadProcessId, window, &pid);
    return pid;
  }
  bool visible(uintptr_t window) override { return call(Proc::IsWindowVisible, window) != 0; }
  uintptr_t ownerWindow(uintptr_t window) override {
    constexpr uintptr_t kOwner = 4;  // GW_OWNER
    return call(Proc::GetWindow, window, kOwner);
  }
  std::string className(uintptr_t window) override {
    char16_t name[128] = {};
    if (call(Proc::GetClassNameW, window, name, uintptr_t{128}) == 0) return "";
    return toUtf8(name);
  }
  bool titled(uintptr_t window) override { return call(Proc::GetWindowTextLengthW, window) != 0; }
  bool exists(uintptr_t window) override { return call(Proc::IsWindow, window) != 0; }
  bool minimized(uintptr_t window) override { return call(Proc::IsIconic, window) != 0; }
  void restore(uintptr_t window) override {
    constexpr uintptr_t kRestore = 9;  // SW_RESTORE
    call(Proc::ShowWindow, window, kRestore);
  }
  void bringToTop(uintptr_t window) override { call(Proc::BringWindowToTop, window); }
  bool setForeground(uintptr_t window) override { return call(Proc::SetForegroundWindow, window) != 0; }
};

}  // namespace

WindowSystem& systemWindows() {
  static Win32Windows windows;
  return windows;
}

std::optional<std::vector<std::pair<uint32_t, uint32_t>>> systemProcessSnapshot() {
  const HANDLE snapshot = CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
  if (snapshot == INVALID_HANDLE_VALUE) return std::nullopt;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;  // 568 bytes on x86-64
  const bool any = Process32FirstW(snapshot, &entry);
  if (any) {
    do entries.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
    while (Process32NextW(snapshot, &entry));
  }
  CloseHandle(snapshot);
  if (!any) return std::nullopt;
  return entries;
}

}  // namespace kestrimora
