/*
 * Finds the data folder's base on Windows.
 */
#include <windows.h>

#include "base/environment.h"
#include "base/wide.h"
#include "services/data_folder.h"

namespace kestrimora {

std::string appDataBase() {
  std::string base = environmentValue("LOCALAPPDATA");
  if (!base.empty()) return base;
  wchar_t temp[MAX_PATH + 1];
  const DWORD length = GetTempPathW(MAX_PATH + 1, temp);
  // Zero means failure, and a length above MAX_PATH a buffer too small; both give an empty base.
  return length > 0 && length <= MAX_PATH ? narrow(std::wstring_view(temp, length)) : "";
}

}  // namespace kestrimora
