/*
 * Turns a registry command line into a program path and sorts that path into a browser kind.
 * Expansion runs before the quotes and ".exe" are looked for, so a variable's value can supply
 * either of them. The path is found by text alone: nothing here checks that the file exists.
 */
#include "browser/registry_command.h"


#include "base/environment.h"
#include "base/text.h"

namespace kestrimora {
namespace {

bool specialName(char c) { return std::string_view("*#$@!?-0123456789").find(c) != std::string_view::npos; }

bool nameCharacter(char c) {
  return c == '_' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The name after a dollar sign and how many characters the reference uses;
// an empty name with a width means a malformed reference that is dropped.
std::pair<std::string_view, size_t> referenceName(std::string_view rest) {
  // The caller must pass at least one character, since front() is read unchecked.
  if (rest.front() == '{') {
    if (rest.size() > 2 && specialName(rest[1]) && rest[2] == '}') return {rest.substr(1, 1), 3};
    for (size_t i = 1; i < rest.size(); ++i)
      if (rest[i] == '}')
        return i == 1 ? std::pair{std::string_view(), size_t{2}} : std::pair{rest.substr(1, i - 1), i + 1};
    // With no closing brace only "${" is dropped, so "${ABC" comes out as "ABC".
    return {std::string_view(), 1};
  }
  // One character only: "$12" is the value of "1" followed by a literal 2.
  if (specialName(rest.front())) return {rest.substr(0, 1), 1};
  size_t i = 0;
  while (i < rest.size() && nameCharacter(rest[i])) ++i;
  return {rest.substr(0, i), i};
}

}  // namespace

std::string expandShellVariables(std::string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '$' || i + 1 == text.size()) {
      out += text[i];
      continue;
    }
    const auto [name, width] = referenceName(text.substr(i + 1));
    if (!name.empty())
      out += environmentValue(std::string(name));
    else if (width == 0)
      out += '$';  // not a reference: the dollar sign stays
    // In "$AB c" the width is 2, so i lands on B and the loop's own step moves on to the space.
    // Inserted values are not expanded again.
    i += width;
  }
  return out;
}

std::string executableFromRegistryCommand(std::string_view command) {
  const std::string expanded = expandShellVariables(command);
  const std::string_view text = trimSpace(expanded);
  if (text.empty()) return "";
  if (text.front() == '"') {
    const size_t closing = text.find('"', 1);
    if (closing != std::string_view::npos) return std::string(text.substr(1, closing - 1));
  }
  // Also reached when an opening quote is never closed; the trimming below then removes that
  // quote.
  const size_t exe = asciiLower(text).find(".exe");
  if (exe == std::string::npos) return "";
  std::string_view program = text.substr(0, exe + 4);
  while (!program.empty() && (program.front() == ' ' || program.front() == '"')) program.remove_prefix(1);
  while (!program.empty() && (program.back() == ' ' || program.back() == '"')) program.remove_suffix(1);
  return std::string(program);
}

BrowserKind browserKindOf(std::string_view executable) {
  const size_t slash = executable.find_last_of("/\\");
  const std::string file = asciiLower(slash == std::string_view::npos ? executable : executable.substr(slash + 1));
  for (std::string_view name : kChromiumFamilyNames)
    if (file == std::string(name) + ".exe") return BrowserKind::Chromium;
  if (file == "firefox.exe") return BrowserKind::Firefox;
  return BrowserKind::Generic;
}

}  // namespace kestrimora
