/*
 * Wraps std::regex so that callers deal in strings alone. The whole-text checks use regex_match,
 * the others regex_search, and a malformed pattern throws std::regex_error.
 */
#include "support/pattern.h"

#include <regex>

namespace kestrimora::testing {
namespace {

std::vector<std::string> groupsOf(const std::smatch& match) {
  std::vector<std::string> groups;
  // Entry 0 is the whole match, so the groups start at 1. A group that took no part gives empty
  // text and keeps its place.
  for (size_t i = 1; i < match.size(); ++i) groups.push_back(match[i]);
  return groups;
}

}  // namespace

bool matchesWhole(const std::string& text, const std::string& pattern) {
  return std::regex_match(text, std::regex(pattern));
}

bool containsMatch(const std::string& text, const std::string& pattern) {
  return std::regex_search(text, std::regex(pattern));
}

std::optional<std::vector<std::string>> wholeMatchGroups(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_match(text, match, std::regex(pattern))) return std::nullopt;
  return groupsOf(match);
}

std::optional<std::vector<std::string>> firstMatchGroups(const std::string& text, const std::string& pattern) {
  std::smatch match;
  if (!std::regex_search(text, match, std::regex(pattern))) return std::nullopt;
  return groupsOf(match);
}

std::string quotedPattern(const std::string& text) {
  static const std::regex special(R"([\\^$.|?*+()\[\]{}])");
  // $& stands for the character found, so a.b becomes a\.b.
  return std::regex_replace(text, special, "\\$&");
}

}  // namespace kestrimora::testing
