#include <windows.h>
// windows.h first: tlhelp32.h relies on its types.
#include <tlhelp32.h>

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

std::optional<std::vector<std::pair<uint32_t, uint32_t>>> systemFamilySnapshot(uint32_t) {
  return systemProcessSnapshot();
}

std::optional<std::vector<std::pair<uint32_t, uint32_t>>> systemProcessSnapshot() {
  const OwnedFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  if (!snapshot) return std::nullopt;
  std::vector<std::pair<uint32_t, uint32_t>> entries;
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;  // 568 bytes on x86-64
  if (!Process32FirstW(snapshot.get(), &entry)) return std::nullopt;
  do entries.emplace_back(entry.th32ProcessID, entry.th32ParentProcessID);
  while (Process32NextW(snapshot.get(), &entry));
  return entries;
}

}  // namespace kestrimora
