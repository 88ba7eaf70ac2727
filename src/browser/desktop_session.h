#pragma once
// Linux: the display servers of the desktop session, as the browser would meet
// them. On a Wayland session a browser draws natively by default, where no
// other program can see or raise its windows; when the session also has an X
// server (Xwayland), the launcher puts the browser there instead, so that its
// window can be found, recorded and brought to the front. Only a server of the
// user's own that answers at once will do: on any other, another account
// would see the app window, or the browser would end or hang; and a display on
// another host is never a reason to leave the session's own.

namespace kestrimora {

struct DesktopSession {
  bool wayland = false;      // WAYLAND_DISPLAY is set, or XDG_SESSION_TYPE is "wayland"
  bool userXServer = false;  // on Wayland: DISPLAY names a local X server of the user's that takes the user
};

// The session the launcher runs in.
DesktopSession currentDesktopSession();

// Whether the browser is asked onto the session's X server.
inline bool browserOnXwayland(const DesktopSession& session) { return session.wayland && session.userXServer; }

}  // namespace kestrimora
