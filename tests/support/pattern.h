#pragma once
// Regular-expression checks for the tests (ECMAScript syntax), compiled in this
// one file: std::regex costs seconds of compile time in every file that uses it.
#include <optional>
#include <string>
#include <vector>

namespace kestrimora::testing {

// The end of a log line: a space, the RFC 3339 time and the line break.
inline constexpr const char* kLogTime = R"( \d{4}-\d\d-\d\dT\d\d:\d\d:\d\d(Z|[+-]\d\d:\d\d)\n)";

// Whether the whole text matches the pattern.
bool matchesWhole(const std::string& text, const std::string& pattern);
// Whether some part of the text matches the pattern.
bool containsMatch(const std::string& text, const std::string& pattern);
// The pattern's groups (the first group first) when the whole text matches it.
std::optional<std::vector<std::string>> wholeMatchGroups(const std::string& text, const std::string& pattern);
// The groups of the first match within the text.
std::optional<std::vector<std::string>> firstMatchGroups(const std::string& text, const std::string& pattern);
// A pattern that matches exactly the text.
std::string quotedPattern(const std::string& text);

// How often `part` stands in the text (overlapping places counted).
inline size_t countOf(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

}  // namespace kestrimora::testing
