#pragma once
// A user's world for a whole-launcher run under Windows: a private local
// app-data folder (non-ASCII, as real user names are) with the stand-in Chrome
// at Chrome's per-user place, a loopback site, and the launcher's data folder
// with that site as the last page viewed.
#include <cstdint>
#include <string>
#include <utility>

#include "support/loopback_server.h"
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
  // The site's address under a loopback name that the site-address rule lets
  // pass (a test has no /etc/hosts of its own under Wine).
  std::string siteUrl(const std::string& path) const {
    return "http://gateway.kestrimora.test:" + std::to_string(site_.port()) + path;
  }

 private:
  TempDir root_{"-کاربر"};
  std::string localAppData_;
  std::string dataDir_;
  ScopedEnv local_;
  LoopbackServer site_;
};

}  // namespace kestrimora::testing
