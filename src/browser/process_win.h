#pragma once
// Windows: starting a process, with the one call that can leave a child unable
// to take the launcher's pipe given, so that tests can make it fail.
#include <windows.h>

#include "browser/browser_launch.h"

namespace kestrimora {

// The call that limits what a child inherits (UpdateProcThreadAttribute's shape).
using HandleListCall = BOOL(WINAPI*)(LPPROC_THREAD_ATTRIBUTE_LIST, DWORD, DWORD_PTR, PVOID, SIZE_T, PVOID, PSIZE_T);

// startProcess, with `listHandles` in place of UpdateProcThreadAttribute.
Result<BrowserProcess> startProcessListingWith(const std::string& program, const std::vector<std::string>& args,
                                               ChildPipes* devtools, HandleListCall listHandles);

}  // namespace kestrimora
