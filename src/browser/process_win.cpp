#include <windows.h>

#include <memory>

#include "base/owned_win.h"
#include "base/wide.h"
#include "base/win32_procs.h"
#include "browser/browser_launch.h"

namespace kestrimora {

std::vector<std::string> platformChromiumArgs() { return {}; }

Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args) {
  std::vector<std::string> elements{program};
  elements.insert(elements.end(), args.begin(), args.end());
  std::wstring commandLine = wide(windowsCommandLine(elements));

  // The null device as the child's three standard handles; they are the only
  // handles it inherits, listed explicitly.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const OwnedFile nulOwner(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nulOwner) return Result<BrowserProcess>::failure("cannot open the null device");
  const HANDLE nul = nulOwner.get();

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return Result<BrowserProcess>::failure("cannot prepare the process attributes");
  HANDLE inherited[] = {nul};
  // Without the list the child would inherit every inheritable handle; then it
  // inherits none, and gets no standard handles, as when Explorer starts it.
  const bool listed = UpdateProcThreadAttribute(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited,
                                                sizeof inherited, nullptr, nullptr);

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  if (listed) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = nul;
    startup.StartupInfo.hStdError = nul;
    startup.lpAttributeList = attributes;
  }

  PROCESS_INFORMATION info{};
  const DWORD flags = (listed ? EXTENDED_STARTUPINFO_PRESENT : 0) | CREATE_UNICODE_ENVIRONMENT;
  const BOOL created = CreateProcessW(wide(program).c_str(), commandLine.data(), nullptr, nullptr,
                                      listed ? TRUE : FALSE, flags, nullptr, nullptr, &startup.StartupInfo, &info);
  DeleteProcThreadAttributeList(attributes);
  if (!created) return Result<BrowserProcess>::failure("CreateProcessW failed: " + std::to_string(GetLastError()));
  const OwnedHandle thread(info.hThread);
  // The process record is copied freely; the last copy closes the handle.
  const auto process = std::make_shared<OwnedHandle>(info.hProcess);
  return Result<BrowserProcess>::success(
      {info.dwProcessId, [process] { win32::WaitForSingleObject(process->get(), INFINITE); }});
}

}  // namespace kestrimora
