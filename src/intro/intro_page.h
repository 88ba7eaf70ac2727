#pragma once
// The intro page: the splash video over its poster, then the hand-over to the site.
#include <string>
#include <string_view>

namespace kestrimora {

// The HTML escaper of the page: & ' < > " and nothing else.
std::string htmlEscape(std::string_view text);

// Scheme, "://" and host (with its port) of an absolute address; empty when it
// does not parse.
std::string targetOrigin(std::string_view target);

// The page for a token and a target; only the target's origin is written into it.
std::string appHTML(std::string_view token, std::string_view target);

}  // namespace kestrimora
