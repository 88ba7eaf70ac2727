#include "services/launcher_log.h"

#include "base/clock.h"
#include "base/files.h"

namespace kestrimora {
namespace {

// Values come from outside (addresses, a server's headers, error texts): their
// control characters are written as escapes, so that one line stays one line
// and a carriage return cannot hide what precedes it.
std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      escaped += static_cast<char>(c);
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      escaped += "\\x";
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

// Text from outside (a server's Location, a page's address) is cut at this
// length, on a letter's boundary, so that no line grows with what it is sent.
constexpr size_t kMaxValueLength = 16 * 1024;
constexpr std::string_view kCutMark = "... (cut)";

std::string_view bounded(std::string_view text) {
  if (text.size() <= kMaxValueLength) return text;
  size_t end = kMaxValueLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a letter
  return text.substr(0, end);
}

}  // namespace

std::string formatLine(std::string_view format, const std::vector<LogValue>& values) {
  std::string line;
  size_t next = 0;
  for (size_t i = 0; i < format.size(); ++i) {
    const char c = format[i];
    if (c != '%' || i + 1 == format.size()) {
      line += c;
      continue;
    }
    const char verb = format[++i];
    if (verb == '%') {
      line += '%';
      continue;
    }
    if (next >= values.size()) {
      line += "%!" + std::string(1, verb) + "(MISSING)";
      continue;
    }
    const LogValue& value = values[next++];
    if (const auto* text = std::get_if<std::string>(&value)) {
      line += escapeControls(bounded(*text));
      if (text->size() > kMaxValueLength) line += kCutMark;
    } else if (const auto* number = std::get_if<long long>(&value))
      line += std::to_string(*number);
    else
      line += std::get<bool>(value) ? "true" : "false";
  }
  return line;
}

std::shared_ptr<LauncherLog> LauncherLog::open(const std::string& dir) {
  auto file = AppendFile::open(joinPath(dir, kLogFileName));
  if (!file) return nullptr;
  return std::shared_ptr<LauncherLog>(new LauncherLog(std::move(file)));
}

void LauncherLog::event(std::string_view text) { write(std::string(text) + " " + nowRfc3339() + "\n"); }

void LauncherLog::plain(std::string_view text) { write(std::string(text) + "\n"); }

void LauncherLog::formatted(std::string_view format, const std::vector<LogValue>& values) {
  write(formatLine(format, values));
}

void LauncherLog::close() {
  std::lock_guard lock(mutex_);
  file_.reset();
}

void LauncherLog::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (file_) file_->write(line);  // a failed write loses the line, nothing more
}

}  // namespace kestrimora
