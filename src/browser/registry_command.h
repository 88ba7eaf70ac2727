#pragma once
// Reading the executable out of a shell "open" command as the registry holds it,
// and the browser kind that its file name tells.
#include <string>
#include <string_view>

#include "browser/browser_choice.h"

namespace kestrimora {

// Expands $NAME, ${NAME} and the one-character special names ($1, $*, ...) from
// the process environment. %NAME% references are left alone.
std::string expandShellVariables(std::string_view text);

// The program part of a command: the text between a leading quote and the next
// quote, or else everything up to the first ".exe" (any letter case). Empty when
// there is none.
std::string executableFromRegistryCommand(std::string_view command);

// The kind of browser, from the last element of the path.
BrowserKind browserKindOf(std::string_view executable);

}  // namespace kestrimora
