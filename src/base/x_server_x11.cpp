#include <errno.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <charconv>
#include <cstddef>
#include <cstring>
#include <memory>
#include <thread>

#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/x_server.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

// Authority files hold a few records per display of the user's.
constexpr size_t kXAuthorityLimit = 256 * 1024;

int millisecondsLeft(Clock::time_point deadline) {
  const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

enum class Connection { Made, NobodyListens, Failed };

// Connects to a Unix socket at `path` (abstract when it starts with a NUL)
// without ever blocking: a listener whose queue is full is tried again until
// the deadline.
Connection connectBy(const std::string& path, Clock::time_point deadline, OwnedFd& out) {
  sockaddr_un address{};
  if (path.size() >= sizeof address.sun_path) return Connection::Failed;
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  const auto length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + path.size() + (path[0] ? 1 : 0));
  constexpr auto kRetry = std::chrono::milliseconds(20);
  for (;;) {
    OwnedFd fd(::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    if (!fd) return Connection::Failed;
    if (::connect(fd.get(), reinterpret_cast<const sockaddr*>(&address), length) == 0) {
      out = std::move(fd);
      return Connection::Made;
    }
    if (errno == ECONNREFUSED || errno == ENOENT) return Connection::NobodyListens;
    if (errno != EAGAIN || Clock::now() + kRetry > deadline) return Connection::Failed;
    std::this_thread::sleep_for(kRetry);
  }
}

bool peerIsUserOrRoot(int fd) {
  ucred peer{};
  socklen_t size = sizeof peer;
  if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &peer, &size) != 0 || size != sizeof peer) return false;
  return peer.uid == ::geteuid() || peer.uid == 0;
}

// The authority file as X clients find it: XAUTHORITY, else ~/.Xauthority.
// Read here, bounded, so that a FIFO or a device named there cannot hold the
// check past its bound.
XAuthorisation authorisationFor(unsigned displayNumber) {
  char host[256] = {};
  if (::gethostname(host, sizeof host - 1) != 0) return {};
  std::string path = environmentValue("XAUTHORITY");
  if (path.empty()) {
    const std::string home = environmentValue("HOME");
    if (home.empty()) return {};
    path = joinPath(home, ".Xauthority");
  }
  const auto file = readWholeFile(path, kXAuthorityLimit);
  return file ? authorisationIn(*file, host, displayNumber) : XAuthorisation{};
}

void appendPadded(std::string& out, const std::string& field) {
  out += field;
  out.append((4 - field.size() % 4) % 4, '\0');
}

void appendCard16(std::string& out, size_t value) {
  out += static_cast<char>(value & 0xff);
  out += static_cast<char>((value >> 8) & 0xff);
}

// The connection set-up request, least significant byte first.
std::string setupRequest(const XAuthorisation& authorisation) {
  std::string request = {'l', '\0'};
  appendCard16(request, 11);  // protocol version 11.0
  appendCard16(request, 0);
  appendCard16(request, authorisation.name.size());
  appendCard16(request, authorisation.data.size());
  request.append(2, '\0');
  appendPadded(request, authorisation.name);
  appendPadded(request, authorisation.data);
  return request;
}

bool sendBy(int fd, const std::string& bytes, Clock::time_point deadline) {
  size_t sent = 0;
  while (sent < bytes.size()) {
    const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
    if (n > 0) {
      sent += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return false;
    pollfd writable{fd, POLLOUT, 0};
    if (::poll(&writable, 1, millisecondsLeft(deadline)) <= 0) return false;
  }
  return true;
}

// What the server answered to the set-up: the first byte of its answer (0
// refused, 1 accepted, 2 more authentication asked), or that it closed the
// connection first, or nothing by the deadline.
struct SetupAnswer {
  enum { Answered, Closed, Silent } kind;
  unsigned char status = 0;
};

SetupAnswer setupAnswer(int fd, Clock::time_point deadline) {
  for (;;) {
    unsigned char status = 0;
    const ssize_t n = ::recv(fd, &status, 1, 0);
    if (n == 1) return {SetupAnswer::Answered, status};
    if (n == 0 || (errno != EAGAIN && errno != EINTR)) return {SetupAnswer::Closed};
    pollfd readable{fd, POLLIN, 0};
    if (::poll(&readable, 1, millisecondsLeft(deadline)) <= 0) return {SetupAnswer::Silent};
  }
}

}  // namespace

XAuthorisation authorisationIn(std::string_view file, std::string_view host, unsigned displayNumber) {
  // Records of a family (two bytes, most significant first) and four counted
  // fields: address, display number, scheme name, data.
  const auto card16 = [&](size_t& at, uint16_t& out) {
    if (file.size() - at < 2) return false;
    out = static_cast<uint16_t>((static_cast<unsigned char>(file[at]) << 8) | static_cast<unsigned char>(file[at + 1]));
    at += 2;
    return true;
  };
  const auto counted = [&](size_t& at, std::string_view& out) {
    uint16_t length = 0;
    if (!card16(at, length) || file.size() - at < length) return false;
    out = file.substr(at, length);
    at += length;
    return true;
  };
  constexpr uint16_t kFamilyLocal = 256, kFamilyWild = 65535;
  const std::string number = std::to_string(displayNumber);
  size_t at = 0;
  uint16_t family = 0;
  std::string_view address, display, name, data;
  while (card16(at, family) && counted(at, address) && counted(at, display) && counted(at, name) && counted(at, data)) {
    const bool thisHost = family == kFamilyWild || (family == kFamilyLocal && address == host);
    // The one scheme that needs nothing but the stored cookie, and the one that
    // display managers and compositors write.
    if (thisHost && (display.empty() || display == number) && name == "MIT-MAGIC-COOKIE-1")
      return {std::string(name), std::string(data)};
  }
  return {};
}

std::optional<LocalXDisplay> localXDisplay(const std::string& display) {
  const size_t colon = display.rfind(':');
  if (colon == std::string::npos) return std::nullopt;
  const std::string host = display.substr(0, colon);
  if (!host.empty() && host != "unix") return std::nullopt;
  const char* last = display.data() + display.size();
  LocalXDisplay local;
  const char* first = display.data() + colon + 1;
  const auto number = std::from_chars(first, last, local.number);
  if (number.ec != std::errc() || number.ptr == first) return std::nullopt;
  if (number.ptr == last) return local;
  if (*number.ptr != '.') return std::nullopt;
  first = number.ptr + 1;
  const auto screen = std::from_chars(first, last, local.screen);
  if (screen.ec != std::errc() || screen.ptr == first || screen.ptr != last) return std::nullopt;
  return local;
}

std::optional<UserXServer> connectUserXServer(const std::string& display, std::chrono::milliseconds bound) {
  const auto local = localXDisplay(display);
  if (!local) return std::nullopt;
  const auto deadline = Clock::now() + bound;
  // X clients take the abstract name when anyone holds it, the file otherwise:
  // the one checked is the one the browser's X connection will meet.
  const std::string path = "/tmp/.X11-unix/X" + std::to_string(local->number);
  OwnedFd fd;
  Connection made = connectBy(std::string(1, '\0') + path, deadline, fd);
  if (made == Connection::NobodyListens) made = connectBy(path, deadline, fd);
  if (made != Connection::Made || !peerIsUserOrRoot(fd.get())) return std::nullopt;
  return UserXServer{std::move(fd), local->screen, authorisationFor(local->number)};
}

bool userXServerAccepts(const std::string& display, std::chrono::milliseconds bound) {
  const auto deadline = Clock::now() + bound;
  constexpr unsigned char kAccepted = 1;
  // A server that closes a connection before answering is resetting (Xvfb and
  // Xorg do when their last client leaves, this check's own connection
  // included), and is asked again.
  constexpr auto kResetPause = std::chrono::milliseconds(20);
  for (;;) {
    const auto server =
        connectUserXServer(display, std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()));
    if (!server || !sendBy(server->socket.get(), setupRequest(server->authorisation), deadline)) return false;
    const SetupAnswer answer = setupAnswer(server->socket.get(), deadline);
    if (answer.kind == SetupAnswer::Answered) return answer.status == kAccepted;
    if (answer.kind == SetupAnswer::Silent || Clock::now() + kResetPause > deadline) return false;
    std::this_thread::sleep_for(kResetPause);
  }
}

}  // namespace kestrimora
