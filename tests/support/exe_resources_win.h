#pragma once
// An executable's resources, read from its file as Windows reads them.
#include <windows.h>

#include <string>
#include <vector>

namespace kestrimora::testing {

// The version resource, as Explorer and "Apps" read it.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& exe);
  bool loaded() const { return !block_.empty(); }
  // A value of one string table ("040904b0": English, Unicode), or "" when absent.
  std::string text(const std::wstring& table, const std::wstring& name) const;
  // The numeric part, or nullptr when absent.
  const VS_FIXEDFILEINFO* fixed() const;

 private:
  std::vector<char> block_;
};

// The application manifest (RT_MANIFEST 1), or "" when there is none.
std::string manifestResource(const std::string& exe);

}  // namespace kestrimora::testing
