#pragma once
// Linux: the X server that DISPLAY names, taken only when it is the user's own.
// An abstract socket name has no permissions: another account can hold
// "@/tmp/.X11-unix/XN" wherever the user's own server does not (a stale
// DISPLAY, a server without the abstract name), and a listener can take
// connections without ever answering. A server is therefore taken only when
// its socket's peer is the user or root, and every wait on it is bounded.
#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "base/owned_fd.h"

namespace kestrimora {

// A display of this machine: ":N", ":N.S", "unix:N" or "unix:N.S".
struct LocalXDisplay {
  unsigned number = 0;
  unsigned screen = 0;
};

// Nothing for a display on another host (whose owner cannot be checked) or a
// malformed name.
std::optional<LocalXDisplay> localXDisplay(const std::string& display);

// The user's authorisation for a local display, found as X clients find it
// (XAUTHORITY, else ~/.Xauthority); empty when there is none.
struct XAuthorisation {
  std::string name, data;
};

// The authorisation in the authority file `file` for display `displayNumber`
// of `host`: its first MIT-MAGIC-COOKIE-1 record for that host (or any host)
// and that display (or any display); empty when there is none.
XAuthorisation authorisationIn(std::string_view file, std::string_view host, unsigned displayNumber);

// A socket connected to the X server of a local display whose peer is the user
// or root, and what the X connection set-up sends on it.
struct UserXServer {
  OwnedFd socket;
  unsigned screen = 0;
  XAuthorisation authorisation;
};

// How long the connection, and the set-up's answer, may take in all.
inline constexpr std::chrono::milliseconds kXServerBound{1500};

// Connects as X clients do (the abstract socket first, the socket file when no
// one holds the abstract name) and checks the peer; nothing when the display is
// not local, nobody listens, the queue stayed full for `bound`, or the peer is
// another account.
std::optional<UserXServer> connectUserXServer(const std::string& display,
                                              std::chrono::milliseconds bound = kXServerBound);

// Whether the display's server is the user's own and completes an X connection
// set-up with the user's authorisation, all within `bound`.
bool userXServerAccepts(const std::string& display, std::chrono::milliseconds bound = kXServerBound);

}  // namespace kestrimora
