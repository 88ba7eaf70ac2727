#include "base/paths.h"

#include <vector>

namespace kestrimora {
namespace {

#ifdef _WIN32
constexpr char kSeparator = '\\';
constexpr bool kWindowsPaths = true;
#else
constexpr char kSeparator = '/';
constexpr bool kWindowsPaths = false;
#endif

bool isSeparator(char c) { return c == '/' || (kWindowsPaths && c == '\\'); }

// A path cut into its root ("C:\", "C:", "\\server\", "\" or "/"; empty when
// relative) and its elements, separators dropped.
struct PathParts {
  std::string root;
  std::vector<std::string_view> elements;
};

PathParts splitPath(std::string_view path) {
  PathParts parts;
  size_t at = 0;
  if (kWindowsPaths && path.size() >= 2 && path[1] == ':') {
    parts.root = std::string(path.substr(0, 2));
    at = 2;
  } else if (kWindowsPaths && path.size() > 2 && isSeparator(path[0]) && isSeparator(path[1]) &&
             !isSeparator(path[2])) {
    // A share: "\\server" names the root like a drive letter does.
    at = 2;
    while (at < path.size() && !isSeparator(path[at])) ++at;
    parts.root = "\\\\" + std::string(path.substr(2, at - 2));
  }
  if (at < path.size() && isSeparator(path[at])) parts.root += kSeparator;
  while (at < path.size()) {
    while (at < path.size() && isSeparator(path[at])) ++at;
    const size_t start = at;
    while (at < path.size() && !isSeparator(path[at])) ++at;
    if (at > start) parts.elements.push_back(path.substr(start, at - start));
  }
  return parts;
}

// The root and the first `count` elements, with "." dropped and ".." taking
// away the element before it (and nothing at a root).
std::string cleanPath(const PathParts& parts, size_t count) {
  std::vector<std::string_view> kept;
  for (size_t i = 0; i < count; ++i) {
    const std::string_view element = parts.elements[i];
    if (element == ".") continue;
    if (element == ".." && !kept.empty() && kept.back() != "..") {
      kept.pop_back();
    } else if (element != ".." || parts.root.empty()) {
      kept.push_back(element);
    }
  }
  std::string path = parts.root;
  for (size_t i = 0; i < kept.size(); ++i) {
    if (i > 0) path += kSeparator;
    path += kept[i];
  }
  return path;
}

bool hasRootFolder(const std::string& root) { return !root.empty() && isSeparator(root.back()); }

}  // namespace

std::string joinPath(std::string_view base, std::string_view name) {
  PathParts joined = splitPath(base);
  PathParts added = splitPath(name);
  if (!added.root.empty()) {
    // A name with a root replaces the base; on Windows a bare "\" keeps the
    // base's drive or share.
    if (kWindowsPaths && added.root == "\\") {
      std::string rootName = joined.root;
      if (hasRootFolder(rootName)) rootName.pop_back();
      added.root = rootName + kSeparator;
    }
    joined = std::move(added);
  } else {
    joined.elements.insert(joined.elements.end(), added.elements.begin(), added.elements.end());
  }
  std::string path = cleanPath(joined, joined.elements.size());
  if (path.empty() && !(base.empty() && name.empty())) path = ".";
  return path;
}

bool isAbsolutePath(std::string_view path) {
  const PathParts parts = splitPath(path);
  return hasRootFolder(parts.root) && (!kWindowsPaths || parts.root.size() > 1);
}

std::vector<std::string> folderChain(std::string_view path) {
  const PathParts parts = splitPath(path);
  std::vector<std::string> chain;
  for (size_t count = 1; count <= parts.elements.size(); ++count) chain.push_back(cleanPath(parts, count));
  return chain;
}

}  // namespace kestrimora
