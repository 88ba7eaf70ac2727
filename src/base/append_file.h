#pragma once
// A file opened for appending: every write goes to the end, in one system call.
// Each platform's file owns its descriptor and closes it when it goes.
#include <memory>
#include <string>
#include <string_view>

namespace kestrimora {

class AppendFile {
 public:
  // Opens or creates the file (owner-only 0600 for a new file); null on failure.
  static std::unique_ptr<AppendFile> open(const std::string& path);
  // Creates a new file (owner-only); null when anything already stands at the path.
  static std::unique_ptr<AppendFile> create(const std::string& path);
  virtual ~AppendFile() = default;

  // One write of the whole text; false when the system refused or wrote less.
  virtual bool write(std::string_view text) = 0;
};

}  // namespace kestrimora
