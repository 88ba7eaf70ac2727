// The process tree as Linux's /proc shows it.
#include <dirent.h>

#include <cstdlib>
#include <deque>
#include <set>
#include <string_view>

#include "base/files.h"
#include "base/text.h"
#include "instance/window_system.h"

namespace kestrimora {
namespace {

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;

// The numeric names in a /proc folder (processes, or the tasks of one).
std::vector<uint32_t> numericEntries(const std::string& folder) {
  std::vector<uint32_t> ids;
  DIR* dir = opendir(folder.c_str());
  if (!dir) return ids;
  while (const dirent* entry = readdir(dir)) {
    char* end = nullptr;
    const unsigned long id = std::strtoul(entry->d_name, &end, 10);
    if (*end == '\0' && id != 0) ids.push_back(static_cast<uint32_t>(id));
  }
  closedir(dir);
  return ids;
}

std::optional<uint32_t> parentOf(uint32_t pid) {
  const auto stat = readWholeFile("/proc/" + std::to_string(pid) + "/stat", 4096);
  if (!stat) return std::nullopt;
  // "pid (name) state ppid ...": the name may hold spaces and parentheses.
  const size_t close = stat->rfind(')');
  if (close == std::string::npos || close + 4 > stat->size()) return std::nullopt;
  return static_cast<uint32_t>(std::strtoul(stat->c_str() + close + 4, nullptr, 10));
}

// The processes that the tasks of `pid` started; nothing when none of its tasks
// has a readable list (the process is gone, or the kernel keeps no such lists).
std::optional<std::vector<uint32_t>> childrenOf(uint32_t pid) {
  const std::string tasks = "/proc/" + std::to_string(pid) + "/task";
  std::optional<std::vector<uint32_t>> children;
  for (uint32_t task : numericEntries(tasks)) {
    const auto list = readWholeFile(tasks + "/" + std::to_string(task) + "/children", kSmallFileLimit);
    if (!list) continue;
    if (!children) children.emplace();
    for (std::string_view child : splitList(trimSpace(*list), ' '))
      if (const auto id = static_cast<uint32_t>(std::strtoul(std::string(child).c_str(), nullptr, 10)); id != 0)
        children->push_back(id);
  }
  return children;
}

}  // namespace

std::optional<Entries> systemProcessSnapshot() {
  Entries entries;
  for (uint32_t pid : numericEntries("/proc"))
    if (const auto parent = parentOf(pid)) entries.emplace_back(pid, *parent);
  if (entries.empty()) return std::nullopt;
  return entries;
}

// Reads only the family: each task's "children" list names the processes it
// started. A kernel without those lists (or a root that is gone) gets the scan
// of every process instead, which gives the same family.
std::optional<Entries> systemFamilySnapshot(uint32_t root) {
  const auto rootChildren = childrenOf(root);
  if (!rootChildren) return systemProcessSnapshot();
  Entries entries;
  std::deque<std::pair<uint32_t, std::vector<uint32_t>>> pending{{root, *rootChildren}};
  std::set<uint32_t> seen{root};  // a reused id never makes the walk go round
  while (!pending.empty()) {
    const auto [parent, children] = std::move(pending.front());
    pending.pop_front();
    for (uint32_t child : children) {
      if (!seen.insert(child).second) continue;
      entries.emplace_back(child, parent);
      pending.emplace_back(child, childrenOf(child).value_or(std::vector<uint32_t>{}));
    }
  }
  return entries;
}

}  // namespace kestrimora
