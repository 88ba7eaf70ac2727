#pragma once
// A user's world for a whole-launcher run under Windows: a private local
// app-data folder (non-ASCII, as real user names are) with the stand-in Chrome
// at Chrome's per-user place, and the launcher's data folder with the site's
// page as the last one viewed.
#include <cstdint>
#include <string>
#include <utility>

#include "support/temp_dir.h"

namespace kestrimora::testing {

class LauncherSandbox {
 public:
  LauncherSandbox();

  // A file in the launcher's data folder.
  std::string file(const std::string& name) const;
  std::string log() const;
  // The window and owner the launcher recorded, or {0, 0} while there is none.
  std::pair<uintptr_t, uint32_t> recordedWindow() const;
  // What the stand-in browser reported, one line per event.
  std::string browserReport() const;
  const std::string& dataDir() const { return dataDir_; }
  // The site's address: the stand-in browser reports where it is sent and never
  // goes there, so the name resolves nowhere and its spelling alone is judged.
  static std::string siteUrl(const std::string& path) { return "https://site.kestrimora.invalid" + path; }

 private:
  TempDir root_{"-کاربر"};
  std::string localAppData_;
  std::string dataDir_;
  ScopedEnv local_;
};

}  // namespace kestrimora::testing
