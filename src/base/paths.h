#pragma once
// Path algebra on UTF-8 strings, with the platform's separators and roots; no
// file is looked at.
#include <string>
#include <string_view>
#include <vector>

namespace kestrimora {

// Joins two paths with the platform separator and cleans the result (single
// separators, no "." or ".." elements, no trailing separator). A `name` with a
// root of its own stands for itself, as with std::filesystem's operator/.
std::string joinPath(std::string_view base, std::string_view name);

// Absolute: from the root of a drive or share on Windows, from "/" elsewhere.
bool isAbsolutePath(std::string_view path);

// The folders that lead to `path` from its root, each cleaned as joinPath
// cleans, ending with the path itself: "/a/b" gives "/a" and "/a/b".
std::vector<std::string> folderChain(std::string_view path);

}  // namespace kestrimora
