/*
 * Reads version data and the manifest out of an executable without running it. The constructor
 * copies the version block into memory and the lookups search that copy, so a failed load, which
 * leaves it empty, makes them return their absent values.
 */
#include "support/exe_resources_win.h"

#include "base/wide.h"

namespace kestrimora::testing {

VersionInfo::VersionInfo(const std::string& exe) {
  const std::wstring path = wide(exe);
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  if (size == 0) return;
  block_.resize(size);
  if (!GetFileVersionInfoW(path.c_str(), 0, size, block_.data())) block_.clear();
}

std::string VersionInfo::text(const std::wstring& table, const std::wstring& name) const {
  void* data = nullptr;
  UINT length = 0;
  const std::wstring path = L"\\StringFileInfo\\" + table + L"\\" + name;
  if (!loaded() || !VerQueryValueW(block_.data(), path.c_str(), &data, &length) || length == 0) return "";
  // The length counts the terminating null: "1.2" is reported as 4 and yields 3 characters.
  return narrow(std::wstring(static_cast<const wchar_t*>(data), length - 1));
}

const VS_FIXEDFILEINFO* VersionInfo::fixed() const {
  void* data = nullptr;
  UINT length = 0;
  if (!loaded() || !VerQueryValueW(block_.data(), L"\\", &data, &length)) return nullptr;
  // Points into block_, so it must not outlive this object.
  return static_cast<const VS_FIXEDFILEINFO*>(data);
}

std::string manifestResource(const std::string& exe) {
  const HMODULE module =
      LoadLibraryExW(wide(exe).c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  if (!module) return "";
  std::string manifest;
  if (const HRSRC found = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24)))
    manifest.assign(static_cast<const char*>(LockResource(LoadResource(module, found))), SizeofResource(module, found));
  // Unmaps the resource's bytes, which is why they were copied into a string first.
  FreeLibrary(module);
  return manifest;
}

}  // namespace kestrimora::testing
