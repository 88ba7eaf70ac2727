#pragma once
// File-system helpers that take UTF-8 paths, with the owner-only permissions
// and replace-by-rename that every stored file of the launcher uses. They work
// on plain strings and the system's own calls: std::filesystem would bring the
// C++ runtime's streams and locales into the Windows executable.
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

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

// Whether `dir` is a folder of this user's that no other account can write to,
// and not a link to one. Always true for a folder on Windows, whose folders
// under the user's profile carry the user's own access rules.
bool privateFolder(const std::string& dir);

// Every file the launcher reads is small; this bound is for callers without a
// tighter one of their own.
inline constexpr size_t kSmallFileLimit = 1 << 20;

// The whole content of a regular file of at most `limit` bytes. Anything else (a
// folder, a FIFO or device, a larger file, any error) is "could not be read":
// nothing. Opening never blocks.
std::optional<std::string> readWholeFile(const std::string& path, size_t limit = kSmallFileLimit);

// One small file read again and again (the page watcher compares it every
// 1.1 s); each read gives what readWholeFile would. On Linux the file stays
// open while its path still names it, so a read is a stat of the path and a
// read from the start, where reading afresh takes an open, a stat, a read and a
// close. Windows reads afresh: a file held open there would hold back the
// rename that replaces it.
class RepeatedFileRead {
 public:
  RepeatedFileRead(std::string path, size_t limit);
  ~RepeatedFileRead();
  RepeatedFileRead(const RepeatedFileRead&) = delete;
  RepeatedFileRead& operator=(const RepeatedFileRead&) = delete;

  const std::string& path() const { return path_; }
  std::optional<std::string> read();

 private:
  std::string path_;
  size_t limit_;
  int held_ = -1;  // the file's descriptor, where it is kept open
  unsigned long long device_ = 0, inode_ = 0;
};

// The same file handed to `sink` piece by piece, for files too large to hold at
// once; false when it could not be read whole, or `sink` returned false.
using FilePieceSink = std::function<bool(std::string_view piece)>;
bool readFileInPieces(const std::string& path, size_t limit, const FilePieceSink& sink);

// Writes a new file in place of whatever stood at `path`, owner read and write
// only (0600). A link or FIFO planted at the path is replaced, never written
// through. False when any step failed; a partly written file may remain.
bool writeOwnerOnlyFile(const std::string& path, std::string_view bytes);

// Renames over an existing target in one step.
bool renameReplacing(const std::string& from, const std::string& to);

bool removeFile(const std::string& path);

// How a stored file gives way to its new content.
enum class Replacement {
  InOneStep,      // renamed over: readers find the old content or the new
  RemovingFirst,  // deleted, then renamed: readers may find no file for a moment
};

// Stores `bytes` as the file at `path`: written whole to its ".tmp" sibling,
// owner-only, then renamed over it, so that no reader (nor a crash) ever sees
// a part. False when the sibling could not be written or the rename failed
// (a reader holding the file open on Windows, say): the file is then as it
// was, and a failed rename leaves the new content in the sibling until the
// next replacement.
bool replaceFile(const std::string& path, std::string_view bytes, Replacement how = Replacement::InOneStep);

}  // namespace kestrimora
