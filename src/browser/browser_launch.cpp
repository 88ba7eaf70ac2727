#include "browser/browser_launch.h"

#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "services/stable_names.h"

namespace kestrimora {

namespace {

// The seeds written into the profile: Chromium's first-start preferences and
// Firefox's user.js.
const char* const kChromePreferences =
    R"({"intl":{"accept_languages":"fa,fa-IR,en-US,en"},"profile":{"default_content_setting_values":{"automatic_downloads":1}},"translate":{"enabled":false}})";

const char* const kFirefoxUserJs =
    "user_pref(\"browser.translations.enable\", false);\n"
    "user_pref(\"browser.translations.automaticallyPopup\", false);\n";

// A browser that still holds the profile would take the new start over and end
// it at once, and its window would show the intro server of a launcher that is
// gone. One left by a launcher that was killed closes itself within moments,
// when its debugging pipe closes; the start waits for that.
void awaitProfileRelease(const std::string& profile) {
  constexpr std::chrono::milliseconds kPause{50};
  const auto deadline = std::chrono::steady_clock::now() + kProfileReleaseWait;
  while (profileInUse(profile) && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(kPause);
}

}  // namespace

const char* const kDevToolsPipeSwitch = "--remote-debugging-pipe";

Result<std::string> persistentProfile(const std::string& appDataDir) {
  std::string profile = joinPath(appDataDir, kProfileFolderName);
  if (!createPrivateDirectories(profile)) return Result<std::string>::failure("cannot create " + profile);
  return Result<std::string>::success(std::move(profile));
}

void writeChromePreferences(const std::string& profile) {
  const std::string folder = joinPath(profile, "Default");
  createPrivateDirectories(folder);
  writeOwnerOnlyFile(joinPath(folder, "Preferences"), kChromePreferences);
}

std::vector<std::string> browserArgs(BrowserKind kind, const std::string& introURL, const std::string& profile) {
  if (kind == BrowserKind::Chromium)
    return {"--app=" + introURL,          "--start-fullscreen",
            "--start-maximized",          "--window-size=1280,800",
            "--disable-translate",        "--disable-features=Translate,TranslateUI",
            kDevToolsPipeSwitch,          "--no-first-run",
            "--no-default-browser-check", "--disable-session-crashed-bubble",
            "--user-data-dir=" + profile};
  if (kind == BrowserKind::Firefox) return {"--new-instance", "--kiosk", "-profile", profile, introURL};
  return {introURL};
}

Result<BrowserProcess> launchBrowser(const BrowserChoice& choice, const std::string& introURL,
                                     const std::string& profile, bool online, LauncherLog& log) {
  if (choice.kind == BrowserKind::Chromium) {
    // A first-start seed: once the browser has rewritten Preferences, it is left alone.
    if (pathKind(joinPath(joinPath(profile, "Default"), "Preferences")) == PathKind::Missing)
      writeChromePreferences(profile);
  } else if (choice.kind == BrowserKind::Firefox) {
    writeOwnerOnlyFile(joinPath(profile, "user.js"), kFirefoxUserJs);
  }
  std::vector<std::string> args = browserArgs(choice.kind, introURL, profile);
  const PlatformBrowserLaunch platform = platformBrowserLaunch(choice.kind);
  args.insert(args.end(), platform.args.begin(), platform.args.end());
  // The debugging protocol goes over a pipe pair that only this launcher holds,
  // never over a port that every account on the machine can reach.
  std::optional<ChildPipes> devtools;
  if (choice.kind == BrowserKind::Chromium) {
    devtools = ChildPipes::create();
    if (!devtools) std::erase(args, kDevToolsPipeSwitch);  // the browser runs untracked
    awaitProfileRelease(profile);
  }
  log.browserSelected(choice.displayName, kindName(choice.kind), online);
  return startProcess(choice.path, args, devtools ? &*devtools : nullptr, platform.environment);
}

void keepLauncherEnds(ChildPipes& pipes, BrowserProcess& process) {
  pipes.child.reset();
  process.devtools = std::move(pipes.launcher);
}

std::string windowsCommandLine(const std::vector<std::string>& elements) {
  std::string line;
  for (const std::string& element : elements) {
    if (!line.empty()) line += ' ';
    if (element.empty()) {
      line += "\"\"";
      continue;
    }
    const bool quote = element.find_first_of(" \t") != std::string::npos;
    if (quote) line += '"';
    size_t backslashes = 0;
    for (char c : element) {
      if (c == '\\') {
        ++backslashes;
      } else {
        // Backslashes before a quote are doubled, and the quote itself escaped.
        if (c == '"') line.append(backslashes + 1, '\\');
        backslashes = 0;
      }
      line += c;
    }
    // The closing quote counts as a quote too.
    if (quote) line.append(backslashes, '\\') += '"';
  }
  return line;
}

}  // namespace kestrimora
