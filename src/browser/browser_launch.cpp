#include "browser/browser_launch.h"

#include "base/files.h"

namespace kestrimora {

const char* const kChromePreferences =
    R"({"intl":{"accept_languages":"fa,fa-IR,en-US,en"},"profile":{"default_content_setting_values":{"automatic_downloads":1}},"translate":{"enabled":false}})";

const char* const kFirefoxUserJs =
    "user_pref(\"browser.translations.enable\", false);\n"
    "user_pref(\"browser.translations.automaticallyPopup\", false);\n";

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
    return {"--app=" + introURL,
            "--start-fullscreen",
            "--start-maximized",
            "--window-size=1280,800",
            "--disable-translate",
            "--disable-features=Translate,TranslateUI",
            "--remote-debugging-port=0",
            "--remote-debugging-address=127.0.0.1",
            "--no-first-run",
            "--no-default-browser-check",
            "--disable-session-crashed-bubble",
            "--user-data-dir=" + profile};
  if (kind == BrowserKind::Firefox) return {"--new-instance", "--kiosk", "-profile", profile, introURL};
  return {introURL};
}

Result<BrowserProcess> launchBrowser(const BrowserChoice& choice, const std::string& introURL,
                                     const std::string& profile, bool online, const LogPtr& log) {
  if (choice.kind == BrowserKind::Chromium) {
    // Chromium leaves its port file behind when it ends and writes the new one
    // only a moment after it starts; a stale one would send the page watcher to
    // a dead port for the whole session.
    removeFile(joinPath(profile, kDevToolsPortFileName));
    // A first-start seed: once the browser has rewritten Preferences, it is left alone.
    if (pathKind(joinPath(joinPath(profile, "Default"), "Preferences")) == PathKind::Missing)
      writeChromePreferences(profile);
  } else if (choice.kind == BrowserKind::Firefox) {
    writeOwnerOnlyFile(joinPath(profile, "user.js"), kFirefoxUserJs);
  }
  std::vector<std::string> args = browserArgs(choice.kind, introURL, profile);
  if (choice.kind == BrowserKind::Chromium)
    for (std::string& extra : platformChromiumArgs()) args.push_back(std::move(extra));
  if (log)
    log->formatted("selected_browser=%s kind=%s startup_internet=%t\n",
                   {choice.displayName, std::string(kindName(choice.kind)), online});
  return startProcess(choice.path, args);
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
