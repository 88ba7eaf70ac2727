#include <windows.h>

#include <cstring>
#include <memory>

#include "base/owned_win.h"
#include "base/wide.h"
#include "base/win32_procs.h"
#include "browser/browser_launch.h"
#include "browser/process_win.h"

namespace kestrimora {
namespace {

// The C runtime's table of inherited descriptors, passed in STARTUPINFO's
// lpReserved2: a count, one flag byte per descriptor, then one handle per
// descriptor, packed. A child built on the C runtime opens descriptor n on the
// n-th handle; descriptors 0 to 2 are left to the standard handles.
std::vector<BYTE> descriptorTable(const PipeDuplex& childEnds) {
  constexpr unsigned char kOpen = 0x01, kPipe = 0x08;
  constexpr int kCount = kChildOutputDescriptor + 1;
  std::vector<unsigned char> flags(kCount, 0);
  std::vector<HANDLE> handles(kCount, INVALID_HANDLE_VALUE);
  flags[kChildInputDescriptor] = flags[kChildOutputDescriptor] = kOpen | kPipe;
  handles[kChildInputDescriptor] = reinterpret_cast<HANDLE>(childEnds.readEnd());
  handles[kChildOutputDescriptor] = reinterpret_cast<HANDLE>(childEnds.writeEnd());
  std::vector<BYTE> table(sizeof(int) + kCount * (1 + sizeof(HANDLE)));
  std::memcpy(table.data(), &kCount, sizeof(int));
  std::memcpy(table.data() + sizeof(int), flags.data(), kCount);
  std::memcpy(table.data() + sizeof(int) + kCount, handles.data(), kCount * sizeof(HANDLE));
  return table;
}

}  // namespace

PlatformBrowserLaunch platformBrowserLaunch(BrowserKind) { return {}; }

Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args,
                                    ChildPipes* devtools, const std::vector<std::string>& environment) {
  if (!environment.empty()) return Result<BrowserProcess>::failure("a browser environment is a Linux matter");
  return startProcessListingWith(program, args, devtools, UpdateProcThreadAttribute);
}

Result<BrowserProcess> startProcessListingWith(const std::string& program, const std::vector<std::string>& args,
                                               ChildPipes* devtools, HandleListCall listHandles) {
  // The null device as the child's three standard handles; with the pipe
  // ends they are the only handles it inherits, listed explicitly.
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  const OwnedFile nulOwner(CreateFileW(L"NUL", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                       &inheritable, OPEN_EXISTING, 0, nullptr));
  if (!nulOwner) return Result<BrowserProcess>::failure("cannot open the null device");
  const HANDLE nul = nulOwner.get();
  std::vector<HANDLE> inherited{nul};
  if (devtools) {
    inherited.push_back(reinterpret_cast<HANDLE>(devtools->child->readEnd()));
    inherited.push_back(reinterpret_cast<HANDLE>(devtools->child->writeEnd()));
  }

  SIZE_T size = 0;
  InitializeProcThreadAttributeList(nullptr, 1, 0, &size);
  std::vector<char> storage(size);
  auto* attributes = reinterpret_cast<LPPROC_THREAD_ATTRIBUTE_LIST>(storage.data());
  if (!InitializeProcThreadAttributeList(attributes, 1, 0, &size))
    return Result<BrowserProcess>::failure("cannot prepare the process attributes");
  // Without the list the child would inherit every inheritable handle; then it
  // inherits none, and gets no standard handles, as when Explorer starts it.
  const bool listed = listHandles(attributes, 0, PROC_THREAD_ATTRIBUTE_HANDLE_LIST, inherited.data(),
                                  inherited.size() * sizeof(HANDLE), nullptr, nullptr);
  const bool handsPipes = devtools && listed;
  const bool pipeLost = devtools && !listed;

  std::vector<std::string> elements{program};
  for (const std::string& arg : args)
    if (!pipeLost || arg != kDevToolsPipeSwitch) elements.push_back(arg);
  std::wstring commandLine = wide(windowsCommandLine(elements));

  STARTUPINFOEXW startup{};
  startup.StartupInfo.cb = sizeof startup;
  std::vector<BYTE> descriptors;
  if (listed) {
    startup.StartupInfo.dwFlags = STARTF_USESTDHANDLES;
    startup.StartupInfo.hStdInput = nul;
    startup.StartupInfo.hStdOutput = nul;
    startup.StartupInfo.hStdError = nul;
    startup.lpAttributeList = attributes;
  }
  if (handsPipes) {
    descriptors = descriptorTable(*devtools->child);
    startup.StartupInfo.cbReserved2 = static_cast<WORD>(descriptors.size());
    startup.StartupInfo.lpReserved2 = descriptors.data();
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
  BrowserProcess started{info.dwProcessId, [process] { win32::WaitForSingleObject(process->get(), INFINITE); }, nullptr,
                         nullptr};
  if (handsPipes) keepLauncherEnds(*devtools, started);
  return Result<BrowserProcess>::success(std::move(started));
}

}  // namespace kestrimora
