#pragma once
// The site-address rule and the built-in gateway address.
#include <string>
#include <string_view>
#include <vector>

namespace kestrimora {

// The longest site address, in bytes. Real page addresses stay far below it
// (browsers and servers commonly cap them at a few KiB), and the intro server's
// Location header always holds it: even with every byte percent-escaped to three
// it stays under the HTTP library's 64 KiB limit for one header value.
inline constexpr size_t kMaxSiteURLLength = 16 * 1024;

// True for an absolute http or https address of at most kMaxSiteURLLength bytes,
// with a host that is not the local machine under any name or address that a
// browser takes for it, and without user information.
bool validSiteURL(std::string_view text);

// True for an address of the built-in gateway's kind, as its mirrors must be:
// https, a host name, a path of one non-empty segment, and no port, user
// information, query or fragment; it passes the site-address rule too.
bool validGatewayAddress(std::string_view text);

// The built-in gateway address, decoded from its base64 text at each use.
std::string defaultSiteURL();

// The built-in mirrors of the gateway, decoded likewise.
std::vector<std::string> builtInGatewayMirrors();

}  // namespace kestrimora
