/*
 * Gives tests a folder of their own under the system's temporary directory, and an environment
 * variable set for one scope. Both helpers undo their work in the destructor, so the object has to
 * outlive whatever uses the folder or variable.
 */
#include "support/temp_dir.h"

#include <atomic>
#include <chrono>
#include <filesystem>
#include <random>

#include "base/environment.h"
#include "base/paths.h"
#include "support/environment.h"
#include "support/path_interop.h"

namespace kestrimora::testing {

TempDir::TempDir(const std::string& suffix) {
  static std::atomic<int> counter{0};
  std::random_device random;
  // The counter keeps two names in one process apart even if the random number repeats.
  const std::string name =
      "kestrimora-test-" + std::to_string(random()) + "-" + std::to_string(counter.fetch_add(1)) + suffix;
  std::error_code ec;
  path_ = joinPath(utf8FromPath(std::filesystem::temp_directory_path(ec)), name);
  std::filesystem::create_directories(pathFromUtf8(path_), ec);
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(pathFromUtf8(path_), ec);
}

std::string TempDir::file(const std::string& name) const { return joinPath(path_, name); }

ScopedEnv::ScopedEnv(std::string name, const std::optional<std::string>& value) : name_(std::move(name)) {
  const std::string current = environmentValue(name_);
  // An empty result leaves saved_ without a value, so the destructor passes nullopt, not an empty
  // string.
  if (!current.empty()) saved_ = current;
  setEnvironmentValue(name_, value);
}

ScopedEnv::~ScopedEnv() { setEnvironmentValue(name_, saved_); }

}  // namespace kestrimora::testing
