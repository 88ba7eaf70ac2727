#include <windows.h>

#include "base/paths.h"
#include "base/owned_win.h"
#include "base/wide.h"
#include "browser/browser_launch.h"

namespace kestrimora {

// Chromium holds the profile's "lockfile" open for writing, shared for reading
// only, and it goes with the process: a write open that meets a sharing
// violation means that a browser holds the profile.
bool profileInUse(const std::string& profile) {
  const OwnedFile lock(CreateFileW(wide(joinPath(profile, "lockfile")).c_str(), GENERIC_WRITE,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_ATTRIBUTE_NORMAL, nullptr));
  return !lock && GetLastError() == ERROR_SHARING_VIOLATION;
}

}  // namespace kestrimora
