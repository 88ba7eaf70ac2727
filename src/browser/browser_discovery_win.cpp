/*
 * Finds browsers on Windows from install folders and the registry. Chrome is looked for in its
 * usual place under three base folders, then by findExecutable. The default browser starts from
 * the ProgId chosen for https links, whose open command yields the executable, and from that the
 * kind.
 */
#include "base/executable_search.h"
#include "base/environment.h"
#include "base/paths.h"
#include "browser/browser_discovery.h"
#include "base/registry.h"
#include "browser/registry_command.h"

namespace kestrimora {

std::string lookupChrome() {
  for (const char* variable : {"ProgramFiles", "ProgramFiles(x86)", "LOCALAPPDATA"}) {
    const std::string base = environmentValue(variable);
    if (base.empty()) continue;
    const std::string candidate = joinPath(base, "Google\\Chrome\\Application\\chrome.exe");
    if (fileExists(candidate)) return candidate;
  }
  return findExecutable("chrome.exe");
}

Result<BrowserChoice> defaultBrowser() {
  const std::string progId =
      regValue("HKCU\\Software\\Microsoft\\Windows\\Shell\\Associations\\UrlAssociations\\https\\UserChoice", "ProgId");
  if (progId.empty()) return Result<BrowserChoice>::failure("Windows default browser ProgId not found");
  // The user's own class registration is read first; HKCR is the fallback when that gives no
  // command.
  std::string command = regValue("HKCU\\Software\\Classes\\" + progId + "\\shell\\open\\command", "");
  if (command.empty()) command = regValue("HKCR\\" + progId + "\\shell\\open\\command", "");
  std::string executable = executableFromRegistryCommand(command);
  if (!fileExists(executable))
    return Result<BrowserChoice>::failure("default browser executable not found for " + progId);
  // Worked out before the path is moved into the result.
  const BrowserKind kind = browserKindOf(executable);
  return Result<BrowserChoice>::success({std::move(executable), kind, progId});
}

}  // namespace kestrimora
