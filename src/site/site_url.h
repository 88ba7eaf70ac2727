#pragma once
// The site-address rule and the built-in gateway address.
#include <string>
#include <string_view>

namespace kestrimora {

// True for an absolute http or https address with a host that is not one of the
// local machine's standard names, and without user information.
bool validSiteURL(std::string_view text);

// The built-in gateway address, decoded from its base64 text at each use.
std::string defaultSiteURL();

}  // namespace kestrimora
