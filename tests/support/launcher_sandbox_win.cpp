/*
 * Builds a temporary local app-data folder, points LOCALAPPDATA at it and reads back what a
 * launcher run leaves there. The constructor puts the browser and the last visited address in
 * place before a run. The reading methods open their files afresh on each call, so a test can poll
 * them; an unreadable file counts as empty text.
 */
#include "support/launcher_sandbox_win.h"

#include <filesystem>

#include "base/files.h"
#include "base/paths.h"
#include "support/win_child.h"
#include "support/path_interop.h"
#include "support/pattern.h"

namespace kestrimora::testing {

// The initialisers rely on the order of the members in the class: the root folder, the two paths
// built from it, then the variable.
LauncherSandbox::LauncherSandbox()
    : localAppData_(joinPath(root_.path(), "داده محلی")),
      dataDir_(joinPath(localAppData_, "Kestrimora")),
      local_("LOCALAPPDATA", localAppData_) {
  // Chrome's per-user place: Wine resets ProgramFiles in every new 64-bit
  // process from its registry, so a test folder can only be named this way.
  const std::string chrome = joinPath(localAppData_, "Google\\Chrome\\Application\\chrome.exe");
  createPrivateDirectories(joinPath(localAppData_, "Google\\Chrome\\Application"));
  std::filesystem::copy_file(pathFromUtf8(besideTests("kestrimora_stand_in_browser.exe")), pathFromUtf8(chrome));
  createPrivateDirectories(dataDir_);
  writeOwnerOnlyFile(file("last-visited-url.txt"), siteUrl("/home") + "\n");
}

std::string LauncherSandbox::file(const std::string& name) const { return joinPath(dataDir_, name); }

std::string LauncherSandbox::log() const { return readWholeFile(file("launcher.log")).value_or(""); }

std::pair<uintptr_t, uint32_t> LauncherSandbox::recordedWindow() const {
  // The whole text must match, so a file cut short counts as no window;
  // {"hwnd":66,"owner_pid":1234} gives {66, 1234}.
  const auto ids = testing::wholeMatchGroups(readWholeFile(file("running-window-v5.json")).value_or(""),
                                             R"(\{"hwnd":(\d+),"owner_pid":(\d+)\})");
  if (!ids) return {0, 0};
  return {std::stoull(ids->at(0)), static_cast<uint32_t>(std::stoul(ids->at(1)))};
}

std::string LauncherSandbox::browserReport() const {
  return readWholeFile(joinPath(file("BrowserProfile"), "stand-in.log")).value_or("");
}

}  // namespace kestrimora::testing
