#pragma once
// File-system helpers that take and give UTF-8 paths, with the owner-only
// permissions and replace-by-rename that every stored file of the launcher uses.
// They work on plain strings and the system's own calls: std::filesystem would
// bring the C++ runtime's streams and locales into the Windows executable.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

// For code that works with std::filesystem (the tests); the launcher does not.
std::filesystem::path pathFromUtf8(std::string_view utf8);
std::string utf8FromPath(const std::filesystem::path& path);

// Joins two paths with the platform separator and cleans the result (single
// separators, no "." or ".." elements, no trailing separator). A `name` with a
// root of its own stands for itself, as with std::filesystem's operator/.
std::string joinPath(std::string_view base, std::string_view name);

// Absolute: from the root of a drive or share on Windows, from "/" elsewhere.
bool isAbsolutePath(std::string_view path);

// What stands at a path, links followed; Unknown when that cannot be told (no access).
enum class PathKind { Missing, Folder, File, Unknown };
PathKind pathKind(const std::string& path);

// Whether two paths name the same file, links followed. False on any error.
bool sameFile(const std::string& a, const std::string& b);

// Creates a folder with its missing parents, owner-only (0700) where the platform
// has such modes. An existing folder is fine; anything else in the way fails.
bool createPrivateDirectories(const std::string& dir);
// One folder, owner-only; false when it was not made (it may already exist).
bool createPrivateDirectory(const std::string& dir);

// Every file the launcher reads is small; this bound is for callers without a
// tighter one of their own.
inline constexpr size_t kSmallFileLimit = 1 << 20;

// The whole content of a regular file of at most `limit` bytes. Anything else (a
// folder, a FIFO or device, a larger file, any error) is "could not be read":
// nothing. Opening never blocks.
std::optional<std::string> readWholeFile(const std::string& path, size_t limit = kSmallFileLimit);

// Writes a new file in place of whatever stood at `path`, owner read and write
// only (0600). A link or FIFO planted at the path is replaced, never written
// through. False when any step failed; a partly written file may remain.
bool writeOwnerOnlyFile(const std::string& path, std::string_view bytes);

// Renames over an existing target in one step.
bool renameReplacing(const std::string& from, const std::string& to);

bool removeFile(const std::string& path);

// The value of an environment variable; empty when unset.
std::string environmentValue(const std::string& name);

}  // namespace kestrimora
