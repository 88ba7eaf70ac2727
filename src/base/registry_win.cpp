#include <windows.h>

#include <vector>

#include "base/text.h"
#include "base/wide.h"
#include "base/registry.h"

namespace kestrimora {
namespace {

HKEY rootKey(const std::string& name) {
  if (name == "HKCU" || name == "HKEY_CURRENT_USER") return HKEY_CURRENT_USER;
  if (name == "HKCR" || name == "HKEY_CLASSES_ROOT") return HKEY_CLASSES_ROOT;
  if (name == "HKLM" || name == "HKEY_LOCAL_MACHINE") return HKEY_LOCAL_MACHINE;
  if (name == "HKU" || name == "HKEY_USERS") return HKEY_USERS;
  return nullptr;
}

}  // namespace

// The registry API gives the data in UTF-16, so paths with any letters survive
// (the console registry tool would pass them through the OEM code page).
std::string regValue(const std::string& key, const std::string& valueName) {
  const size_t slash = key.find('\\');
  const HKEY root = rootKey(key.substr(0, slash));
  if (!root) return "";
  const std::wstring subkey = slash == std::string::npos ? L"" : wide(key.substr(slash + 1));
  const std::wstring value = wide(valueName);
  const LPCWSTR valuePointer = valueName.empty() ? nullptr : value.c_str();
  constexpr DWORD kFlags = RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND;
  DWORD bytes = 0;
  if (RegGetValueW(root, subkey.c_str(), valuePointer, kFlags, nullptr, nullptr, &bytes) != ERROR_SUCCESS) return "";
  std::vector<wchar_t> data(bytes / sizeof(wchar_t) + 1);
  bytes = static_cast<DWORD>(data.size() * sizeof(wchar_t));
  if (RegGetValueW(root, subkey.c_str(), valuePointer, kFlags, nullptr, data.data(), &bytes) != ERROR_SUCCESS)
    return "";
  return std::string(trimSpace(narrow(data.data())));
}

}  // namespace kestrimora
