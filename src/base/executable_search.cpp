/*
 * Walks the PATH entries in order and settles on the first runnable candidate, which is either
 * returned or refused; a refusal ends the search without trying later entries. Constants set per
 * platform choose the separator, the quote handling and whether the current folder matters.
 */
#include "base/executable_search.h"

#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/text.h"

#ifndef _WIN32
#include <unistd.h>
#endif

namespace kestrimora {
namespace {

#ifdef _WIN32
constexpr char kListSeparator = ';';
constexpr bool kSearchesCurrentFolder = true;
// Windows users quote entries with spaces ("C:\Program Files\X"); no Windows
// file name holds a double quote, so every one of them goes.
constexpr bool kUnquotesEntries = true;
#else
constexpr char kListSeparator = ':';
constexpr bool kSearchesCurrentFolder = false;
constexpr bool kUnquotesEntries = false;
#endif

bool runnable(const std::string& path) {
  if (!fileExists(path)) return false;
#ifdef _WIN32
  return true;
#else
  return ::access(path.c_str(), X_OK) == 0;
#endif
}

}  // namespace

bool fileExists(const std::string& path) { return !path.empty() && pathKind(path) == PathKind::File; }

std::string findExecutable(const std::string& name) {
  std::string inCurrentFolder;
  // Kept only for the comparison below; a match here is not itself a result.
  if (kSearchesCurrentFolder && runnable(name)) inCurrentFolder = name;
  const std::string path = environmentValue("PATH");
  for (std::string_view entry : splitList(path, kListSeparator)) {
    std::string dir(entry);
    if (kUnquotesEntries) std::erase(dir, '"');
    // Tested after the quotes are gone, so an entry of nothing but quotes is skipped too.
    if (dir.empty()) continue;
    std::string candidate = joinPath(dir, name);
    if (!runnable(candidate)) continue;
    if (!isAbsolutePath(dir)) return "";
    if (!inCurrentFolder.empty() && !sameFile(candidate, inCurrentFolder)) return "";
    return candidate;
  }
  return "";
}

}  // namespace kestrimora
