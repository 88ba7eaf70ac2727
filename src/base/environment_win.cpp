/*
 * Asks Windows for a variable's size, then its value, converting with wide and narrow.
 */
#include <windows.h>

#include <vector>

#include "base/environment.h"
#include "base/wide.h"

namespace kestrimora {

std::string environmentValue(const std::string& name) {
  const std::wstring key = wide(name);
  const DWORD needed = GetEnvironmentVariableW(key.c_str(), nullptr, 0);
  if (needed == 0) return "";
  std::vector<wchar_t> buffer(needed);
  const DWORD length = GetEnvironmentVariableW(key.c_str(), buffer.data(), needed);
  // A successful length leaves out the terminator, so needed or more means the value grew between
  // the calls.
  if (length == 0 || length >= needed) return "";
  return narrow(std::wstring_view(buffer.data(), length));
}

}  // namespace kestrimora
