#pragma once
// The launcher's append-only log. One open file serves every thread of the run;
// each line goes out in a single write, and writes are serialised, so lines never
// interleave. A missing log is a null LogPtr: every writer skips its line.
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/append_file.h"
#include "services/stable_names.h"

namespace kestrimora {

// A value for a formatted line: %s and %v take text, %d an integer, %t a flag.
using LogValue = std::variant<std::string, long long, bool>;

// Fills the placeholders of `format` in order. "%%" writes a percent sign.
std::string formatLine(std::string_view format, const std::vector<LogValue>& values);

class LauncherLog {
 public:
  // Opens "launcher.log" in `dir` for appending; null when it cannot be opened.
  static std::shared_ptr<LauncherLog> open(const std::string& dir);

  void event(std::string_view text);  // text, space, local timestamp, line feed
  void plain(std::string_view text);  // text, line feed
  void formatted(std::string_view format, const std::vector<LogValue>& values);

  // Closes the file; later lines are dropped.
  void close();

 private:
  explicit LauncherLog(std::unique_ptr<AppendFile> file) : file_(std::move(file)) {}
  void write(const std::string& line);

  std::mutex mutex_;
  std::unique_ptr<AppendFile> file_;
};

using LogPtr = std::shared_ptr<LauncherLog>;

}  // namespace kestrimora
