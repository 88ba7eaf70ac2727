#pragma once
// The launcher's own browser profile, the command line of each browser kind, and
// starting the browser.
#include <chrono>
#include <string>
#include <vector>

#include "base/result.h"
#include "browser/browser_choice.h"
#include "services/launcher_log.h"

namespace kestrimora {

// The switch that opens the debugging protocol on the browser's descriptors 3 and 4.
extern const char* const kDevToolsPipeSwitch;

// Creates "BrowserProfile" in the data folder (with parents, owner-only).
Result<std::string> persistentProfile(const std::string& appDataDir);

// Writes "Default/Preferences" into the profile; failures are silent.
void writeChromePreferences(const std::string& profile);

// The arguments for a browser kind, in order.
std::vector<std::string> browserArgs(BrowserKind kind, const std::string& introURL, const std::string& profile);

// How long a start waits for another browser to let go of the profile.
inline constexpr std::chrono::seconds kProfileReleaseWait{5};

// Seeds the profile for the kind, logs the choice, and starts the browser. A
// Chromium-family browser is started once no other browser holds the profile,
// or after kProfileReleaseWait.
Result<BrowserProcess> launchBrowser(const BrowserChoice& choice, const std::string& introURL,
                                     const std::string& profile, bool online, LauncherLog& log);

// Platform: whether a running Chromium-family browser holds the profile.
bool profileInUse(const std::string& profile);

// What a browser of one kind needs on this system beyond its list.
struct PlatformBrowserLaunch {
  std::vector<std::string> args;         // appended to its arguments
  std::vector<std::string> environment;  // NAME=value set, or NAME left out, for the browser alone
};

// Platform: PlatformBrowserLaunch for `kind` here and now (Linux: the sandbox
// when run as root, the display server, the window class).
PlatformBrowserLaunch platformBrowserLaunch(BrowserKind kind);

// Platform: starts `program` with `args`, standard streams on the null device and
// no other handle inherited but the child's ends of `devtools`, when given, as its
// descriptors 3 (the read end) and 4 (the write end); does not wait. Once the
// child holds those ends, the launcher's ends move into the result. Where the
// system cannot hand them over, the child starts without them and without
// kDevToolsPipeSwitch, which would otherwise point it at descriptors it lacks,
// and runs untracked. `environment` (NAME=value) is set for the child alone;
// only Linux takes one.
Result<BrowserProcess> startProcess(const std::string& program, const std::vector<std::string>& args,
                                    ChildPipes* devtools = nullptr, const std::vector<std::string>& environment = {});

// The launcher's side of a pipe pair whose child ends `process` now holds: the
// launcher's ends move into it, and the launcher's copies of the child's close,
// so that the browser's end closing is seen.
void keepLauncherEnds(ChildPipes& pipes, BrowserProcess& process);

// The Windows command line for a program and its arguments, each element quoted
// so that the usual command-line parsing gives the same list back.
std::string windowsCommandLine(const std::vector<std::string>& elements);

}  // namespace kestrimora
