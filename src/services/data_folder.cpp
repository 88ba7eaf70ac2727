#include "services/data_folder.h"

#include "base/files.h"
#include "base/paths.h"

namespace kestrimora {

std::string appDataDir() { return joinPath(appDataBase(), kProductName); }

std::optional<std::string> createAppDataDir() {
  // A relative base (no HOME, say) would make the folder wherever the launcher
  // was started, perhaps a folder that another account prepared; a folder that
  // is not this user's own, or that others can write to, is no data folder.
  if (!isAbsolutePath(appDataBase())) return std::nullopt;
  std::string dir = appDataDir();
  if (!createPrivateDirectories(dir) || !privateFolder(dir)) return std::nullopt;
  return dir;
}

std::string appDataFile(const std::string& name) { return joinPath(appDataDir(), name); }

}  // namespace kestrimora
