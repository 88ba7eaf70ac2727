/*
 * Builds each log event as one complete line and appends it to a file shared by the run's threads.
 * The event methods pass their text arguments through value(), which bounds and escapes them, then
 * join them with fixed wording and hand the line to write(). Opening, closing and writing take the
 * same mutex, so the file can be replaced or closed while other threads log. Request failures are
 * first put into words by describeRequestError, whose result is then treated as outside text like
 * the rest.
 */
#include "services/launcher_log.h"

#include "base/clock.h"
#include "base/paths.h"
#include "services/stable_names.h"

namespace kestrimora {
namespace {

// Values come from outside (addresses, a server's headers, error texts): their
// control characters are written as escapes, so that one line stays one line
// and a carriage return cannot hide what precedes it.
std::string escapeControls(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  std::string escaped;
  escaped.reserve(text.size());
  // Unsigned, so that the bytes of a UTF-8 letter count as 0x80 and above and pass unchanged; as
  // negative numbers they would fall below 0x20 and be escaped.
  for (unsigned char c : text) {
    if (c >= 0x20 && c != 0x7F) {
      escaped += static_cast<char>(c);
    } else if (c == '\r') {
      escaped += "\\r";
    } else if (c == '\n') {
      escaped += "\\n";
    } else if (c == '\t') {
      escaped += "\\t";
    } else {
      // Two hex digits, high half first: byte 0x1B has halves 1 and 11 and becomes \x1b.
      escaped += "\\x";
      escaped += kHex[c >> 4];
      escaped += kHex[c & 0x0F];
    }
  }
  return escaped;
}

// Text from outside (a server's Location, a page's address) is cut at this
// length, on a letter's boundary, so that no line grows with what it is sent.
constexpr size_t kMaxValueLength = 16 * 1024;
// Added after the cut, so a cut value is longer than its kept text by these nine characters.
constexpr std::string_view kCutMark = "... (cut)";

// A value as a line holds it: escaped and bounded.
std::string value(std::string_view text) {
  // The limit counts bytes before escaping. A control character can grow to four characters, so
  // 16384 of them give up to 65536 in the line.
  if (text.size() <= kMaxValueLength) return escapeControls(text);
  // The text is longer than the limit here, so text[end] exists. If a three-byte letter starts at
  // 16383, the byte at 16384 is a continuation byte; end steps back to 16383, the letter's first
  // byte, and the whole letter is left out.
  size_t end = kMaxValueLength;
  while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;  // not inside a letter
  return escapeControls(text.substr(0, end)) + std::string(kCutMark);
}

std::string flag(bool on) { return on ? "true" : "false"; }

}  // namespace

// The failure as earlier versions' HTTP client worded it: the request, then why.
std::string describeRequestError(const RequestError& error) {
  // An empty detail leaves the bare reason, "connection refused"; a detail of "7" gives
  // "connection refused (7)".
  const auto withDetail = [&](std::string_view reason) {
    return std::string(reason) + (error.detail.empty() ? "" : " (" + error.detail + ")");
  };
  std::string reason;
  // There is no default case: a new kind needs its own wording here, or the line ends after the
  // address with no reason. Kinds worded without the detail drop it, even when the client gave
  // one.
  switch (error.kind) {
    case RequestErrorKind::DeadlineExceeded: reason = "context deadline exceeded (Client.Timeout exceeded)"; break;
    case RequestErrorKind::HeaderTimeout: reason = withDetail("timeout awaiting response headers"); break;
    case RequestErrorKind::TlsFailure: reason = withDetail("tls: certificate verification failed"); break;
    case RequestErrorKind::ConnectionRefused: reason = withDetail("connection refused"); break;
    case RequestErrorKind::NoSuchHost: reason = withDetail("no such host"); break;
    case RequestErrorKind::MalformedAddress: reason = "malformed address"; break;
    case RequestErrorKind::BadLocation: reason = "failed to parse Location header \"" + error.detail + "\""; break;
    case RequestErrorKind::TooManyRedirects: reason = "too many redirects"; break;
    case RequestErrorKind::InsecureRedirect: reason = "insecure gateway redirect"; break;
    case RequestErrorKind::ResponseRefused: reason = "response body refused"; break;
    case RequestErrorKind::ResponseCut: reason = "unexpected EOF"; break;
    case RequestErrorKind::Stalled: reason = "transfer stalled"; break;
    case RequestErrorKind::Cancelled: reason = "request canceled"; break;
    case RequestErrorKind::Other: reason = error.detail; break;
  }
  // The address and detail are still raw here; the log's methods escape and bound the finished
  // text, and another caller has to do so itself.
  return "Get \"" + error.url + "\": " + reason;
}

bool LauncherLog::open(const std::string& dir) {
  // Opened before the lock is taken, so a slow disk does not hold up threads that are logging.
  auto file = AppendFile::open(joinPath(dir, kLogFileName));
  std::lock_guard lock(mutex_);
  // Replaces an earlier file even when the opening failed; lines are then dropped until a later
  // open succeeds.
  file_ = std::move(file);
  return file_ != nullptr;
}

void LauncherLog::close() {
  std::lock_guard lock(mutex_);
  file_.reset();
}

// Tells only the state at this moment, since another thread may close the file right after.
// Logging needs no such check beforehand, because write() makes its own under the lock.
bool LauncherLog::isOpen() {
  std::lock_guard lock(mutex_);
  return file_ != nullptr;
}

void LauncherLog::started() { write("start v11 fresh-gateway-redirect " + nowRfc3339() + "\n"); }

void LauncherLog::startTarget(bool online, std::string_view target) {
  write("start v11, initial_network_connected=" + flag(online) + ", startup_target=" + value(target) + "\n");
}

void LauncherLog::exiting() { write("launcher exiting " + nowRfc3339() + "\n"); }

void LauncherLog::browserSelected(std::string_view name, std::string_view kind, bool online) {
  write("selected_browser=" + value(name) + " kind=" + value(kind) + " startup_internet=" + flag(online) + "\n");
}

void LauncherLog::gatewayAnswered(unsigned status, int redirects, std::string_view finalAddress) {
  write("fresh gateway HTTP status=" + std::to_string(status) + " redirects=" + std::to_string(redirects) +
        " final=" + value(finalAddress) + "\n");
}

void LauncherLog::gatewayFailed(const RequestError& error) {
  // Address and reason share one limit, but the fixed ending stays outside it, so even a cut
  // message keeps the words that follow.
  write("fresh gateway probe failed: " + value(describeRequestError(error)) + "; opening nonce gateway\n");
}

void LauncherLog::gatewayMirrorsAsked(std::string_view reason) {
  write("fresh gateway mirrors asked: " + value(reason) + "\n");
}

void LauncherLog::gatewayMirrorAnswered(std::string_view mirror, unsigned status, int redirects,
                                        std::string_view finalAddress) {
  // Mirror and final address are bounded separately, so a long mirror cannot push out the status
  // or the redirects.
  write("fresh gateway mirror " + value(mirror) + " HTTP status=" + std::to_string(status) +
        " redirects=" + std::to_string(redirects) + " final=" + value(finalAddress) + "\n");
}

void LauncherLog::gatewayMirrorFailed(std::string_view mirror, const RequestError& error) {
  write("fresh gateway mirror " + value(mirror) + " probe failed: " + value(describeRequestError(error)) + "\n");
}

void LauncherLog::introCompleted() { write("intro completed " + nowRfc3339() + "\n"); }

void LauncherLog::siteOpened() { write("site opened in same app window " + nowRfc3339() + "\n"); }

void LauncherLog::devtoolsUnavailable() { write("diagnostic: Chrome DevTools discovery unavailable\n"); }

void LauncherLog::updateNone(std::string_view running) { write("update: none newer than " + value(running) + "\n"); }

void LauncherLog::updateRefused(std::string_view reason) { write("update refused: " + value(reason) + "\n"); }

// Goes on to the text overload, which does the escaping; escaping here as well would be done
// twice.
void LauncherLog::updateFailed(const RequestError& error) { updateFailed(describeRequestError(error)); }

void LauncherLog::updateFailed(std::string_view reason) { write("update failed: " + value(reason) + "\n"); }

void LauncherLog::updateVerified(std::string_view version) {
  write("update " + value(version) + " verified; it installs when the launcher ends\n");
}

void LauncherLog::updateAvailable(std::string_view version) {
  write("update " + value(version) + " available; this copy is not the installed one and stays as it is\n");
}

void LauncherLog::updateFeedSilent(int days) {
  write("update feed: nothing valid for " + std::to_string(days) + " days\n");
}

namespace {

// The shared end of both "stored" lines, with the line ending included, so callers add none. A
// negative count means the built-in mirrors, while zero is written as a number: serial 7, mirrors
// -1 and feeds 2 give "gateway list 7 stored: built-in mirrors, 2 feed addresses".
std::string storedList(uint64_t serial, int mirrors, int feeds) {
  return "gateway list " + std::to_string(serial) +
         " stored: " + (mirrors < 0 ? std::string("built-in mirrors") : std::to_string(mirrors) + " mirrors") + ", " +
         std::to_string(feeds) + " feed addresses\n";
}

}  // namespace

void LauncherLog::gatewayListStored(uint64_t serial, int mirrors, int feeds) {
  // The prefix is what tells a list from the update check apart from one that a resolver gave.
  write("update: " + storedList(serial, mirrors, feeds));
}

void LauncherLog::listRecordStored(std::string_view resolver, uint64_t serial, int mirrors, int feeds) {
  write("list record from " + value(resolver) + ": " + storedList(serial, mirrors, feeds));
}

void LauncherLog::listRecordIgnored(std::string_view resolver, std::string_view reason) {
  write("list record from " + value(resolver) + " ignored: " + value(reason) + "\n");
}

void LauncherLog::gatewayListRefused(std::string_view reason) {
  write("update: gateway list refused: " + value(reason) + "\n");
}

void LauncherLog::gatewayListDropped(std::string_view reason) {
  write("gateway list dropped: " + value(reason) + "\n");
}

void LauncherLog::updateHeld(std::string_view version, std::string_view reason) {
  write("update " + value(version) + " waits: " + value(reason) + "\n");
}

void LauncherLog::updateSetupEnded(std::string_view version, int exitCode) {
  write("update " + value(version) + ": setup ended with exit code " + std::to_string(exitCode) + "\n");
}

void LauncherLog::updateStarted(std::string_view version, int attempt, int attempts) {
  write("update " + value(version) + ": setup started (attempt " + std::to_string(attempt) + " of " +
        std::to_string(attempts) + ")\n");
}

void LauncherLog::updateGivenUp(std::string_view version, int attempts) {
  write("update " + value(version) + " given up after " + std::to_string(attempts) +
        " setups that did not install it\n");
}

void LauncherLog::updateInstalled(std::string_view from, std::string_view to) {
  // Each version is bounded by itself, so a long first one cannot cost the line the second or the
  // time.
  write("updated from " + value(from) + " to " + value(to) + " " + nowRfc3339() + "\n");
}

// Expects a whole line with its ending. The lock is held through the write, so close() cannot free
// the file in the middle of it; as the mutex is not recursive, a method that already holds it must
// not call this.
void LauncherLog::write(const std::string& line) {
  std::lock_guard lock(mutex_);
  if (file_) file_->write(line);  // a failed write loses the line, nothing more
}

}  // namespace kestrimora
