#include <sys/socket.h>
#include <sys/un.h>

#include <charconv>
#include <cstddef>
#include <cstring>

#include "base/environment.h"
#include "base/owned_fd.h"
#include "browser/desktop_session.h"

namespace kestrimora {
namespace {

// Connects to a Unix socket at `path`, abstract when it starts with a NUL.
bool socketAccepts(const std::string& path) {
  const OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0));
  sockaddr_un address{};
  if (!fd || path.size() >= sizeof address.sun_path) return false;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
  return ::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0;
}

}  // namespace

bool xDisplayReachable(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return false;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return true;
  const char* first = display.data() + colon + 1;
  const char* last = display.data() + display.size();
  unsigned number = 0;
  const auto [end, error] = std::from_chars(first, last, number);
  if (error != std::errc() || end == first || (end != last && *end != '.')) return false;
  // An X server listens on both; Linux clients try the abstract one first.
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(number);
  return socketAccepts(std::string(1, '\0') + path) || socketAccepts(path);
}

DesktopSession currentDesktopSession() {
  DesktopSession session;
  session.wayland = !environmentValue("WAYLAND_DISPLAY").empty() || environmentValue("XDG_SESSION_TYPE") == "wayland";
  const std::string display = environmentValue("DISPLAY");
  session.xServerReachable = !display.empty() && xDisplayReachable(display);
  return session;
}

}  // namespace kestrimora
