#include <windows.h>
// windows.h first: winhttp.h relies on its types.
#include <winhttp.h>

#include <algorithm>
#include <memory>
#include <unordered_map>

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

// One request's asynchronous calls, as WinHTTP's callback reports them.
struct Exchange {
  // One signal per completion.
  OwnedHandle completed{CreateEventW(nullptr, FALSE, FALSE, nullptr)};
  DWORD status = 0;     // the completion's callback status
  DWORD error = 0;      // for WINHTTP_CALLBACK_STATUS_REQUEST_ERROR
  DWORD available = 0;  // for WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE
  DWORD read = 0;       // for WINHTTP_CALLBACK_STATUS_READ_COMPLETE
  char buffer[16384];
};

// The exchanges that WinHTTP may still report on, by the context value it was
// given. One stays (with the buffer WinHTTP may still read into) until WinHTTP
// says that its request's handle is closing, so that a call still pending when
// the caller gave up completes into memory that is still there: the caller
// closes the handle and returns at once, whatever WinHTTP does with the call
// (Wine lets it run to its own time-out). A report that comes after that, in
// whatever order WinHTTP's threads deliver them, finds nothing and touches nothing.
// Reports are read under a shared lock, so that WinHTTP's threads do not wait
// on one another.
class OpenExchanges {
 public:
  DWORD_PTR add(std::shared_ptr<Exchange> exchange) {
    AcquireSRWLockExclusive(&lock_);
    const DWORD_PTR context = next_++;
    open_.emplace(context, std::move(exchange));
    ReleaseSRWLockExclusive(&lock_);
    return context;
  }
  std::shared_ptr<Exchange> find(DWORD_PTR context) {
    AcquireSRWLockShared(&lock_);
    const auto found = open_.find(context);
    std::shared_ptr<Exchange> exchange = found == open_.end() ? nullptr : found->second;
    ReleaseSRWLockShared(&lock_);
    return exchange;
  }
  void remove(DWORD_PTR context) {
    std::shared_ptr<Exchange> closing;  // freed after the lock is let go
    AcquireSRWLockExclusive(&lock_);
    if (const auto found = open_.find(context); found != open_.end()) {
      closing = std::move(found->second);
      open_.erase(found);
    }
    ReleaseSRWLockExclusive(&lock_);
  }

 private:
  SRWLOCK lock_ = SRWLOCK_INIT;
  DWORD_PTR next_ = 1;
  std::unordered_map<DWORD_PTR, std::shared_ptr<Exchange>> open_;
};

// Never destroyed: WinHTTP's threads may report until the process ends.
OpenExchanges& openExchanges() {
  static auto* const exchanges = new OpenExchanges;
  return *exchanges;
}

void CALLBACK onRequestStatus(HINTERNET, DWORD_PTR context, DWORD status, LPVOID information, DWORD length) {
  if (status == WINHTTP_CALLBACK_STATUS_HANDLE_CLOSING) return openExchanges().remove(context);
  const std::shared_ptr<Exchange> exchange = openExchanges().find(context);
  if (!exchange) return;
  switch (status) {
    case WINHTTP_CALLBACK_STATUS_REQUEST_ERROR:
      exchange->error = static_cast<WINHTTP_ASYNC_RESULT*>(information)->dwError;
      break;
    case WINHTTP_CALLBACK_STATUS_DATA_AVAILABLE: exchange->available = *static_cast<DWORD*>(information); break;
    case WINHTTP_CALLBACK_STATUS_READ_COMPLETE: exchange->read = length; break;
    case WINHTTP_CALLBACK_STATUS_SENDREQUEST_COMPLETE:
    case WINHTTP_CALLBACK_STATUS_HEADERS_AVAILABLE: break;
    default: return;  // progress notices, not completions
  }
  exchange->status = status;
  SetEvent(exchange->completed.get());
}

// Why a request ended before its call completed.
enum class Ending { None, Deadline, Cancelled, Stalled };

// Waits for the exchange's next completion; what ended the wait first when it
// did not come. With a cancel or a stall rule to watch, it looks every 50 ms.
Ending awaitCompletion(Exchange& exchange, Clock::time_point deadline, const GatewaySettings& settings,
                       StallWatch& stall) {
  static constexpr std::chrono::milliseconds kSlice{50};
  const bool polls = settings.cancel || settings.stall.idle.count() > 0 || settings.stall.minimumBytes > 0;
  for (;;) {
    const auto now = Clock::now();
    if (now >= deadline) return Ending::Deadline;
    if (settings.cancel && settings.cancel->raised()) return Ending::Cancelled;
    if (stall.stalled(now)) return Ending::Stalled;
    auto wait = std::chrono::ceil<std::chrono::milliseconds>(deadline - now);
    if (polls) wait = std::min(wait, kSlice);
    if (WaitForSingleObject(exchange.completed.get(), static_cast<DWORD>(wait.count())) == WAIT_OBJECT_0)
      return Ending::None;
  }
}

// WinHTTP client: one session for the whole exchange, which keeps its cookies;
// no system proxy settings, only the environment's; every request on a new
// connection.
class WinHttpClient final : public HttpsClient {
 public:
  explicit WinHttpClient(const GatewaySettings& settings)
      : settings_(settings),
        session_(win32::WinHttpOpen(L"", WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME, WINHTTP_NO_PROXY_BYPASS,
                                    WINHTTP_FLAG_ASYNC)) {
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
    // Once registered, the exchange is also WinHTTP's until the request's
    // handle closes.
    const auto shared = std::make_shared<Exchange>();
    if (!shared->completed) return Response::failure(winhttpError(url, GetLastError()));
    DWORD_PTR context = openExchanges().add(shared);
    if (!win32::WinHttpSetOption(request.get(), WINHTTP_OPTION_CONTEXT_VALUE, &context, sizeof context) ||
        win32::WinHttpSetStatusCallback(request.get(), &onRequestStatus,
                                        WINHTTP_CALLBACK_FLAG_ALL_COMPLETIONS | WINHTTP_CALLBACK_FLAG_HANDLES,
                                        0) == WINHTTP_INVALID_STATUS_CALLBACK) {
      openExchanges().remove(context);
      return Response::failure(winhttpError(url, GetLastError()));
    }
    Exchange& exchange = *shared;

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

    // Each call completes through the callback; the wait for it also ends at
    // the overall deadline, the caller's cancel or the stall rule, which
    // WinHTTP does not know of. The wait for headers is bounded by WinHTTP's
    // own response time-out, which completes the call with an error.
    StallWatch stall(settings_.stall, Clock::now());
    Ending ending = Ending::None;
    const auto completed = [&](bool started) {
      if (!started) {
        exchange.status = WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
        exchange.error = GetLastError();
        return false;
      }
      ending = awaitCompletion(exchange, deadline, settings_, stall);
      return ending == Ending::None && exchange.status != WINHTTP_CALLBACK_STATUS_REQUEST_ERROR;
    };
    const auto failed = [&] {
      if (ending == Ending::Cancelled) return Response::failure({RequestErrorKind::Cancelled, url, ""});
      if (ending == Ending::Stalled) return Response::failure({RequestErrorKind::Stalled, url, ""});
      if (ending == Ending::Deadline) return Response::failure({RequestErrorKind::DeadlineExceeded, url, ""});
      return Response::failure(winhttpError(url, exchange.error));
    };
    if (!completed(win32::WinHttpSendRequest(request.get(), headerText.c_str(), DWORD(-1), WINHTTP_NO_REQUEST_DATA, 0,
                                             0, context)) ||
        !completed(win32::WinHttpReceiveResponse(request.get(), nullptr)))
      return failed();
    HopResponse response;
    DWORD status = 0, size = sizeof status;
    win32::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                               WINHTTP_HEADER_NAME_BY_INDEX, &status, &size, WINHTTP_NO_HEADER_INDEX);
    response.status = status;
    response.location = locationHeader(request.get());
    if (!body || status != 200) return Response::success(response);

    // The body, handed to the sink piece by piece; one shorter than its
    // Content-Length is cut, whether or not WinHTTP reports the early end as an error.
    wchar_t lengthText[32] = L"";
    DWORD lengthBytes = sizeof lengthText;
    const bool announced =
        win32::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX,
                                   lengthText, &lengthBytes, WINHTTP_NO_HEADER_INDEX);
    const unsigned long long announcedLength = announced ? wcstoull(lengthText, nullptr, 10) : 0;
    unsigned long long received = 0;
    // Asked how much has arrived before each read: a read of more than that
    // may wait inside the call for the rest (Wine's does), beyond any cancel.
    const auto cutOrFailed = [&] {
      if (ending == Ending::None && exchange.error == ERROR_WINHTTP_CONNECTION_ERROR)
        return Response::failure({RequestErrorKind::ResponseCut, url, ""});
      return failed();
    };
    for (;;) {
      if (!completed(win32::WinHttpQueryDataAvailable(request.get(), nullptr))) return cutOrFailed();
      if (exchange.available == 0) break;
      const DWORD wanted = std::min<DWORD>(exchange.available, sizeof exchange.buffer);
      if (!completed(win32::WinHttpReadData(request.get(), exchange.buffer, wanted, nullptr))) return cutOrFailed();
      if (exchange.read == 0) break;
      received += exchange.read;
      stall.received(exchange.read, Clock::now());
      if (!body(std::string_view(exchange.buffer, exchange.read)))
        return Response::failure({RequestErrorKind::ResponseRefused, url, ""});
    }
    if (announced && received != announcedLength) return Response::failure({RequestErrorKind::ResponseCut, url, ""});
    return Response::success(response);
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

std::string requestHelperBesideThisProgram() { return {}; }

}  // namespace kestrimora
