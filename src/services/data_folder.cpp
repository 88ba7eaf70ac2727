#include "services/data_folder.h"

#include "base/files.h"
#include "base/paths.h"

namespace kestrimora {

std::string appDataDir() { return joinPath(appDataBase(), kProductName); }

std::optional<std::string> createAppDataDir() {
  std::string dir = appDataDir();
  if (!createPrivateDirectories(dir)) return std::nullopt;
  return dir;
}

std::string appDataFile(const std::string& name) { return joinPath(appDataDir(), name); }

}  // namespace kestrimora
