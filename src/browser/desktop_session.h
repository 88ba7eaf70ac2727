#pragma once
// Linux: the display servers of the desktop session, as the browser would meet
// them. On a Wayland session a browser draws natively by default, where no
// other program can see or raise its windows; when the session also has an X
// server (Xwayland), the launcher puts the browser there instead, so that its
// window can be found, recorded and brought to the front.
#include <string>

namespace kestrimora {

struct DesktopSession {
  bool wayland = false;           // WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland"
  bool xServerReachable = false;  // DISPLAY names an X server that takes connections
};

// The session the launcher runs in.
DesktopSession currentDesktopSession();

// Whether a local X display (":N" or ":N.S", with "unix" or no host) takes a
// connection on its socket. Displays on other hosts are taken as given: they
// cannot be checked without waiting on the network.
bool xDisplayReachable(const std::string& display);

// Whether the browser is asked onto the session's X server.
inline bool browserOnXwayland(const DesktopSession& session) { return session.wayland && session.xServerReachable; }

}  // namespace kestrimora
