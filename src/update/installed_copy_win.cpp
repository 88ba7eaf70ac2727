#include <windows.h>

#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "base/owned_win.h"
#include "base/registry.h"
#include "base/wide.h"
#include "base/win32_procs.h"
#include "update/installed_copy.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

constexpr const char* kUninstallKey = "HKCU\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrimora";

std::wstring ownExecutable() {
  std::wstring path(MAX_PATH, L'\0');
  for (;;) {
    const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (length == 0) return L"";
    if (length < path.size()) return path.substr(0, length);
    path.resize(path.size() * 2);
  }
}

// Whether the launcher runs with an integrity level of High or above: run as
// administrator through UAC, as an administrator with UAC off, as the built-in
// Administrator or as SYSTEM. Its setup would then run so too, installing as
// that account into the user's folder. UAC's limited token never counts (it is
// Medium on Windows; Wine reports High for it as for the full one). A token
// that cannot be read counts as elevated: the setup waits for a start that can
// tell.
bool runsElevated() {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, &token)) return true;
  const OwnedHandle owned(token);
  TOKEN_ELEVATION_TYPE elevation{};
  DWORD size = 0;
  if (!GetTokenInformation(token, TokenElevationType, &elevation, sizeof elevation, &size)) return true;
  if (elevation == TokenElevationTypeLimited) return false;
  GetTokenInformation(token, TokenIntegrityLevel, nullptr, 0, &size);
  std::vector<unsigned char> buffer(size);
  auto* label = reinterpret_cast<TOKEN_MANDATORY_LABEL*>(buffer.data());
  if (size < sizeof *label || !GetTokenInformation(token, TokenIntegrityLevel, label, size, &size) ||
      !IsValidSid(label->Label.Sid))
    return true;
  const UCHAR count = *GetSidSubAuthorityCount(label->Label.Sid);
  return count == 0 || *GetSidSubAuthority(label->Label.Sid, count - 1) >= SECURITY_MANDATORY_HIGH_RID;
}

}  // namespace

bool isInstalledCopy() {
  const std::string location = regValue(kUninstallKey, "InstallLocation");
  const std::wstring running = ownExecutable();
  // The same file, however either path spells it (case, a short 8.3 name, a
  // junction, a subst drive).
  return !location.empty() && !running.empty() && sameFile(location + "\\kestrimora.exe", narrow(running));
}

std::string setupHold() {
  if (runsElevated()) return "the launcher runs elevated";
  // A setup started now would be cut off by the session's end. (Called by
  // name: an import would load user32 at every start.)
  if (win32::GetSystemMetrics(SM_SHUTTINGDOWN)) return "Windows is shutting down";
  return "";
}

Result<bool> startVerifiedSetup(const std::string& path, const PendingUpdate& update) {
  using Started = Result<bool>;
  const std::wstring widePath = wide(path);
  // Shared for reading only: no other process may write, rename or delete it
  // until the setup has started from these very bytes. A planted link is
  // opened as itself, and refused.
  const OwnedFile file(CreateFileW(widePath.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file) return Started::failure("cannot open " + path);
  BY_HANDLE_FILE_INFORMATION information{};
  if (!GetFileInformationByHandle(file.get(), &information) ||
      (information.dwFileAttributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)))
    return Started::failure(path + " is not a plain file");
  Sha256 hash;
  uint64_t size = 0;
  char buffer[65536];
  for (DWORD read = 0; ReadFile(file.get(), buffer, sizeof buffer, &read, nullptr) && read > 0;) {
    size += read;
    if (size > update.size) break;
    hash.add(std::string_view(buffer, read));
  }
  if (size != update.size || hexLower(hash.finish()) != update.sha256)
    return Started::failure(path + " no longer matches the verified installer");

  std::wstring commandLine = L"\"" + widePath + L"\" /S /WAITPID=" + std::to_wstring(GetCurrentProcessId());
  // Started in its own folder, so that it holds no handle on the program's.
  const std::wstring folder = widePath.substr(0, widePath.find_last_of(L"\\/"));
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessW(widePath.c_str(), commandLine.data(), nullptr, nullptr, FALSE,
                      DETACHED_PROCESS | CREATE_NEW_PROCESS_GROUP, nullptr, folder.c_str(), &startup, &process))
    return Started::failure("the setup did not start: error " + std::to_string(GetLastError()));
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  return Started::success(true);
}

}  // namespace kestrimora
