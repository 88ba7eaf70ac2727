#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"
#include "services/data_folder.h"

namespace kestrimora {

// LOCALAPPDATA keeps its meaning when set; otherwise the XDG data home. Never a
// shared temporary folder, which another user of the machine could occupy first.
std::string appDataBase() {
  if (std::string base = environmentValue("LOCALAPPDATA"); !base.empty()) return base;
  if (std::string xdg = environmentValue("XDG_DATA_HOME"); !xdg.empty()) return xdg;
  return joinPath(environmentValue("HOME"), ".local/share");
}

std::string sessionRuntimeFolder() {
  const std::string dir = environmentValue("XDG_RUNTIME_DIR");
  if (dir.empty() || !isAbsolutePath(dir)) return "";
  return pathKind(dir) == PathKind::Missing || privateFolder(dir) ? dir : "";
}

}  // namespace kestrimora
