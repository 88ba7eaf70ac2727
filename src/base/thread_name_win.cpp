#include <windows.h>

#include <string>

#include "base/thread_name.h"
#include "base/win32_procs.h"

namespace kestrimora {
namespace {

// Windows 10 1607 and later; MinGW's headers do not declare it.
const win32::DynamicProc<HRESULT (*)(HANDLE, PCWSTR)> setThreadDescription(L"kernel32.dll", "SetThreadDescription");

}  // namespace

void nameThisThread(const char* name) {
  const std::string narrow(name);
  setThreadDescription(GetCurrentThread(), std::wstring(narrow.begin(), narrow.end()).c_str());
}

}  // namespace kestrimora
