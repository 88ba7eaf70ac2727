#pragma once
// Test helpers: a private temporary folder removed at the end of the test, and an
// environment variable set for the length of a scope.
#include <optional>
#include <string>

namespace kestrimora::testing {

class TempDir {
 public:
  // `suffix` lets a test put non-ASCII letters into the path.
  explicit TempDir(const std::string& suffix = "");
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const;

 private:
  std::string path_;
};

class ScopedEnv {
 public:
  ScopedEnv(std::string name, const std::optional<std::string>& value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  std::string name_;
  std::optional<std::string> saved_;
};

}  // namespace kestrimora::testing
