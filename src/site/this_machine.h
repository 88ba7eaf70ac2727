#pragma once
// Whether an address leads to this machine by what its name resolves to, not
// by how it is spelled: a page, the gateway or a mirror could otherwise name
// another local account's server under a name of its own.
#include <chrono>
#include <string_view>

namespace kestrimora {

// How long one lookup may hold the start or a poll of the page watcher.
inline constexpr std::chrono::milliseconds kHostLookupBound{1000};

// True when the host of `address` (an address that passed the site-address
// rule) resolves, through the system's resolver, to a loopback address, the
// unspecified address or an address of this machine's own interfaces. A name
// that does not resolve within `bound` is left to the spelling rule (false),
// as are the loopback test worlds' own site hosts that the build names.
bool leadsToThisMachine(std::string_view address, std::chrono::milliseconds bound = kHostLookupBound);

}  // namespace kestrimora
