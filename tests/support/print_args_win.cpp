// Test helper: writes the arguments it received, as the system's own command-line
// parsing gives them, to the file named by KESTRIMORA_ARGS_OUT (UTF-8, each
// followed by a NUL), then whether its standard handles are the null device and
// whether it holds the C runtime's descriptors 3 and 4.
#include <io.h>
#include <windows.h>
#include <shellapi.h>

#include <string>

#include "base/wide.h"

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  wchar_t out[MAX_PATH * 4];
  if (!GetEnvironmentVariableW(L"KESTRIMORA_ARGS_OUT", out, MAX_PATH * 4)) return 2;
  int count = 0;
  LPWSTR* args = CommandLineToArgvW(GetCommandLineW(), &count);
  std::string text;
  for (int i = 1; i < count; ++i) text += kestrimora::narrow(args[i]) + '\0';
  for (DWORD which : {STD_INPUT_HANDLE, STD_OUTPUT_HANDLE, STD_ERROR_HANDLE}) {
    const HANDLE handle = GetStdHandle(which);
    text += (handle && handle != INVALID_HANDLE_VALUE && GetFileType(handle) == FILE_TYPE_CHAR) ? "nul " : "other ";
  }
  for (int descriptor : {3, 4}) text += _get_osfhandle(descriptor) != -1 ? "pipe " : "none ";
  const HANDLE file = CreateFileW(out, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(file, text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
  CloseHandle(file);
  return 0;
}
