#include <filesystem>
#include <system_error>

#include "base/files.h"
#include "services/data_folder.h"

namespace kestrimora {

std::string appDataBase() {
  std::string base = environmentValue("LOCALAPPDATA");
  if (!base.empty()) return base;
  std::error_code ec;
  return utf8FromPath(std::filesystem::temp_directory_path(ec));
}

}  // namespace kestrimora
