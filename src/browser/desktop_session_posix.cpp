#include "base/environment.h"
#include "base/x_server.h"
#include "browser/desktop_session.h"

namespace kestrimora {

DesktopSession currentDesktopSession() {
  DesktopSession session;
  session.wayland = !environmentValue("WAYLAND_DISPLAY").empty() || environmentValue("XDG_SESSION_TYPE") == "wayland";
  const std::string display = environmentValue("DISPLAY");
  session.userXServer = !display.empty() && userXServerAccepts(display);
  return session;
}

}  // namespace kestrimora
