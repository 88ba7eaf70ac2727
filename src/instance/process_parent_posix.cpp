// A process's parent, as Linux's /proc shows it.
#include <cstdlib>

#include "base/files.h"
#include "instance/window_system.h"

namespace kestrimora {

std::optional<uint32_t> systemParentOf(uint32_t pid) {
  const auto stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(stat->c_str() + close + 4, nullptr, 10));
}

}  // namespace kestrimora
