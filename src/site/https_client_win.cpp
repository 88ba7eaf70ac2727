#include <windows.h>
// windows.h first: winhttp.h relies on its types.
#include <winhttp.h>

#include <algorithm>
#include <atomic>
#include <thread>

#include "base/one_shot_signal.h"
#include "base/owned_win.h"
#include "base/wide.h"
#include "site/environment_proxy.h"
#include "site/gateway.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

RequestError winhttpError(const std::string& url, DWORD code) {
  const std::string detail = "WinHTTP " + std::to_string(code);
  switch (code) {
    case ERROR_WINHTTP_TIMEOUT: return {RequestErrorKind::HeaderTimeout, url, detail};
    case ERROR_WINHTTP_SECURE_FAILURE: return {RequestErrorKind::TlsFailure, url, detail};
    case ERROR_WINHTTP_CANNOT_CONNECT: return {RequestErrorKind::ConnectionRefused, url, detail};
    case ERROR_WINHTTP_NAME_NOT_RESOLVED: return {RequestErrorKind::NoSuchHost, url, detail};
    default: return {RequestErrorKind::Other, url, "WinHTTP error " + std::to_string(code)};
  }
}

// WinHTTP widens a header's bytes one by one (Latin-1) or through the ANSI
// code page; the bytes as sent (UTF-8 for a Persian path) are taken back the
// same way, so that they are escaped as a browser escapes them.
std::string headerBytes(const std::wstring& value) {
  if (std::all_of(value.begin(), value.end(), [](wchar_t c) { return c <= 0xFF; }))
    return std::string(value.begin(), value.end());
  const int size =
      WideCharToMultiByte(CP_ACP, 0, value.data(), static_cast<int>(value.size()), nullptr, 0, nullptr, nullptr);
  std::string bytes(static_cast<size_t>(std::max(size, 0)), '\0');
  WideCharToMultiByte(CP_ACP, 0, value.data(), static_cast<int>(value.size()), bytes.data(), size, nullptr, nullptr);
  return bytes;
}

// The Location header of an answer, however long; empty when it has none.
std::string locationHeader(HINTERNET request) {
  DWORD bytes = 0;
  win32::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                             &bytes, WINHTTP_NO_HEADER_INDEX);
  if (GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return "";
  std::wstring location(bytes / sizeof(wchar_t) + 1, L'\0');
  bytes = static_cast<DWORD>(location.size() * sizeof(wchar_t));
  if (!win32::WinHttpQueryHeaders(request, WINHTTP_QUERY_LOCATION, WINHTTP_HEADER_NAME_BY_INDEX, location.data(),
                                  &bytes, WINHTTP_NO_HEADER_INDEX))
    return "";
  location.resize(bytes / sizeof(wchar_t));
  return headerBytes(location);
}

enum class BodyOutcome { Complete, Refused, Cut, Failed };

// Hands the answer's body to `sink`, counting it in `received`; a body shorter
// than its Content-Length is cut, whether or not WinHTTP reports the early end
// as an error.
BodyOutcome readBody(HINTERNET request, const BodySink& sink, std::atomic<uint64_t>& received, DWORD& error) {
  wchar_t lengthText[32] = L"";
  DWORD lengthBytes = sizeof lengthText;
  const bool announced = win32::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                                    lengthText, &lengthBytes, WINHTTP_NO_HEADER_INDEX);
  const unsigned long long announcedLength = announced ? wcstoull(lengthText, nullptr, 10) : 0;
  unsigned long long total = 0;
  char buffer[16384];
  for (;;) {
    DWORD read = 0;
    if (!win32::WinHttpReadData(request, buffer, sizeof buffer, &read)) {
      error = GetLastError();
      return error == ERROR_WINHTTP_CONNECTION_ERROR ? BodyOutcome::Cut : BodyOutcome::Failed;
    }
    if (read == 0) break;
    total += read;
    received += read;
    if (!sink(std::string_view(buffer, read))) return BodyOutcome::Refused;
  }
  return announced && total != announcedLength ? BodyOutcome::Cut : BodyOutcome::Complete;
}

// Ends a blocked WinHTTP call by closing its request handle, which makes the
// call return: WinHTTP has no time-out for a whole exchange, no way to cancel a
// synchronous call and no stall rule. Until finish(), the watchdog looks at the
// deadline, the caller's cancel and the stall rule (fed with the bytes that the
// reading thread counts) every 50 ms, or waits for the deadline alone when
// nothing else can end the request.
class Watchdog {
 public:
  enum class Ending { None, Deadline, Cancelled, Stalled };

  Watchdog(OwnedInternet& request, Clock::time_point deadline, const GatewaySettings& settings,
           const std::atomic<uint64_t>& received)
      : thread_([this, &request, deadline, &settings, &received] { watch(request, deadline, settings, received); }) {}
  ~Watchdog() { finish(); }

  // Waits for the watchdog; why it closed the request, if it did.
  Ending finish() {
    finished_.raise();
    if (thread_.joinable()) thread_.join();
    return ending_;
  }

 private:
  void watch(OwnedInternet& request, Clock::time_point deadline, const GatewaySettings& settings,
             const std::atomic<uint64_t>& received) {
    static constexpr std::chrono::milliseconds kSlice{50};
    const bool polls = settings.cancel || settings.stall.idle.count() > 0 || settings.stall.minimumBytes > 0;
    StallWatch stall(settings.stall, Clock::now());
    uint64_t counted = 0;
    for (;;) {
      if (finished_.waitUntil(polls ? std::min(deadline, Clock::now() + kSlice) : deadline)) return;
      const auto now = Clock::now();
      const uint64_t total = received;
      stall.received(total - counted, now);
      counted = total;
      if (now >= deadline)
        ending_ = Ending::Deadline;
      else if (settings.cancel && settings.cancel->raised())
        ending_ = Ending::Cancelled;
      else if (stall.stalled(now))
        ending_ = Ending::Stalled;
      else
        continue;
      request.reset();
      return;
    }
  }

  OneShotSignal finished_;
  Ending ending_ = Ending::None;
  std::thread thread_;
};

// WinHTTP client: one session for the whole exchange, which keeps its cookies;
// no system proxy settings, only the environment's; every request on a new
// connection.
class WinHttpClient final : public HttpsClient {
 public:
  explicit WinHttpClient(const GatewaySettings& settings)
      : settings_(settings),
        session_(
            win32::WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS, 0)) {
    if (!session_) return;
    DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
#ifdef WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3
    protocols |= WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
#endif
    if (!win32::WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;  // a system without TLS 1.3 support
      win32::WinHttpSetOption(session_.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols);
    }
  }
  bool ready() const { return static_cast<bool>(session_); }

  Response send(const std::string& url, const HeaderList& headers, Clock::time_point deadline,
                const BodySink& body) override {
    const RequestError deadlineExceeded{RequestErrorKind::DeadlineExceeded, url, ""};
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
    if (remaining <= 0) return Response::failure(deadlineExceeded);
    std::wstring wideUrl = wide(url);
    URL_COMPONENTS parts{};
    parts.dwStructSize = sizeof parts;
    parts.dwHostNameLength = parts.dwUrlPathLength = parts.dwExtraInfoLength = parts.dwSchemeLength = DWORD(-1);
    if (!win32::WinHttpCrackUrl(wideUrl.c_str(), 0, 0, &parts))
      return Response::failure({RequestErrorKind::MalformedAddress, url, ""});
    const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
    std::wstring path = std::wstring(parts.lpszUrlPath, parts.dwUrlPathLength) +
                        std::wstring(parts.lpszExtraInfo, parts.dwExtraInfoLength);
    path.erase(std::min(path.find(L'#'), path.size()));  // a fragment never goes on the wire

    const OwnedInternet connection(win32::WinHttpConnect(session_.get(), host.c_str(), parts.nPort, 0));
    if (!connection) return Response::failure(winhttpError(url, GetLastError()));
    OwnedInternet request(win32::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                                    WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
    if (!request) return Response::failure(winhttpError(url, GetLastError()));
    const int whole = static_cast<int>(remaining);
    const int headersWait = static_cast<int>(std::min<long long>(settings_.responseHeaders.count(), remaining));
    win32::WinHttpSetTimeouts(request.get(), whole, whole, whole, headersWait);
    DWORD responseWait = static_cast<DWORD>(headersWait);
    win32::WinHttpSetOption(request.get(), WINHTTP_OPTION_RECEIVE_RESPONSE_TIMEOUT, &responseWait, sizeof responseWait);
    DWORD features = WINHTTP_DISABLE_REDIRECTS | WINHTTP_DISABLE_KEEP_ALIVE;
    win32::WinHttpSetOption(request.get(), WINHTTP_OPTION_DISABLE_FEATURE, &features, sizeof features);
    if (const std::string proxyValue = environmentProxyFor(url); !proxyValue.empty()) {
      // WinHTTP takes the proxy as host and port alone; credentials written into
      // the address go through its proxy credential options.
      const ProxyAddress proxyAddress = splitProxyAddress(proxyValue);
      std::wstring proxyName = wide(proxyAddress.hostAndPort);
      WINHTTP_PROXY_INFO proxy{WINHTTP_ACCESS_TYPE_NAMED_PROXY, proxyName.data(), nullptr};
      win32::WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY, &proxy, sizeof proxy);
      if (!proxyAddress.user.empty()) {
        const std::wstring user = wide(proxyAddress.user), password = wide(proxyAddress.password);
        win32::WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY_USERNAME, const_cast<wchar_t*>(user.c_str()),
                                static_cast<DWORD>(user.size()));
        win32::WinHttpSetOption(request.get(), WINHTTP_OPTION_PROXY_PASSWORD, const_cast<wchar_t*>(password.c_str()),
                                static_cast<DWORD>(password.size()));
      }
    }
    std::wstring headerText;
    for (const auto& [name, value] : headers) headerText += wide(name + ": " + value + "\r\n");
    headerText += L"Connection: close\r\n";
    // A body is wanted byte for byte as the server holds it (a signature covers it).
    if (!body) headerText += L"Accept-Encoding: gzip\r\n";

    // The wait for headers is bounded by WinHTTP's own response time-out; the
    // whole request by the overall deadline, the cancel and the stall rule,
    // which only a watchdog can enforce. The answer's headers are read once the
    // watchdog has finished, never from a handle that it may have closed.
    const auto endedBy = [&](Watchdog::Ending ending) {
      const RequestErrorKind kind = ending == Watchdog::Ending::Cancelled ? RequestErrorKind::Cancelled
                                    : ending == Watchdog::Ending::Stalled ? RequestErrorKind::Stalled
                                                                          : RequestErrorKind::DeadlineExceeded;
      return Response::failure({kind, url, ""});
    };
    std::atomic<uint64_t> received{0};
    bool answered = false;
    DWORD error = 0;
    {
      Watchdog watchdog(request, deadline, settings_, received);
      const HINTERNET handle = request.get();
      answered = win32::WinHttpSendRequest(handle, headerText.c_str(), DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0, 0, 0) &&
                 win32::WinHttpReceiveResponse(handle, nullptr);
      error = answered ? 0 : GetLastError();
      if (const auto ending = watchdog.finish(); ending != Watchdog::Ending::None) return endedBy(ending);
    }
    if (!answered) return Response::failure(winhttpError(url, error));
    HopResponse response;
    DWORD status = 0, size = sizeof status;
    win32::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = status;
    response.location = locationHeader(request.get());
    if (!body || status != 200) return Response::success(response);

    BodyOutcome bodyOutcome = BodyOutcome::Complete;
    {
      Watchdog watchdog(request, deadline, settings_, received);
      bodyOutcome = readBody(request.get(), body, received, error);
      if (const auto ending = watchdog.finish(); ending != Watchdog::Ending::None) return endedBy(ending);
    }
    switch (bodyOutcome) {
      case BodyOutcome::Complete: return Response::success(response);
      case BodyOutcome::Refused: return Response::failure({RequestErrorKind::ResponseRefused, url, ""});
      case BodyOutcome::Cut: return Response::failure({RequestErrorKind::ResponseCut, url, ""});
      case BodyOutcome::Failed: break;
    }
    return Response::failure(winhttpError(url, error));
  }

 private:
  GatewaySettings settings_;
  OwnedInternet session_;
};

}  // namespace

std::unique_ptr<HttpsClient> makeHttpsClient(const GatewaySettings& settings) {
  auto client = std::make_unique<WinHttpClient>(settings);
  if (!client->ready()) return nullptr;
  return client;
}

}  // namespace kestrimora
