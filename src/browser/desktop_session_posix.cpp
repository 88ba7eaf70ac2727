#include "base/environment.h"
#include "base/x_server.h"
#include "browser/desktop_session.h"

namespace kestrimora {

DesktopSession currentDesktopSession() {
  DesktopSession session;
  session.wayland = !environmentValue("WAYLAND_DISPLAY").empty() || environmentValue("XDG_SESSION_TYPE") == "wayland";
  // Asked only where it decides something: an X11 session's browser is on its
  // X server anyway, and the check costs a connection set-up at every start.
  const std::string display = environmentValue("DISPLAY");
  session.userXServer = session.wayland && !display.empty() && userXServerAccepts(display);
  return session;
}

}  // namespace kestrimora
