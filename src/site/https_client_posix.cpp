#include <curl/curl.h>
#include <dlfcn.h>
#include <limits.h>
#include <unistd.h>

#include <type_traits>

#include "base/paths.h"
#include "base/text.h"
#include "site/environment_proxy.h"
#include "site/gateway.h"
#include "site/request_helper.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

// libcurl is loaded when the first gateway exchange needs it, so that an offline
// start never maps it, nor the TLS, Kerberos and LDAP libraries it brings along.
struct CurlLibrary {
  decltype(&::curl_easy_init) easy_init;
  decltype(&::curl_easy_cleanup) easy_cleanup;
  decltype(&::curl_easy_setopt) easy_setopt;
  decltype(&::curl_multi_init) multi_init;
  decltype(&::curl_multi_cleanup) multi_cleanup;
  decltype(&::curl_multi_add_handle) multi_add_handle;
  decltype(&::curl_multi_remove_handle) multi_remove_handle;
  decltype(&::curl_multi_perform) multi_perform;
  decltype(&::curl_multi_poll) multi_poll;
  decltype(&::curl_multi_info_read) multi_info_read;
  decltype(&::curl_easy_getinfo) easy_getinfo;
  decltype(&::curl_easy_strerror) easy_strerror;
  decltype(&::curl_slist_append) slist_append;
  decltype(&::curl_slist_free_all) slist_free_all;
};

// Loaded and initialised once; nullptr when libcurl is missing. It stays loaded
// for the rest of the process.
const CurlLibrary* curlLibrary() {
  static const CurlLibrary* const loaded = []() -> const CurlLibrary* {
    void* library = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
    if (!library) return nullptr;
    static CurlLibrary curl;
    bool complete = true;
    const auto bind = [&](auto& function, const char* name) {
      function = reinterpret_cast<std::remove_reference_t<decltype(function)>>(dlsym(library, name));
      complete = complete && function;
    };
    bind(curl.easy_init, "curl_easy_init");
    bind(curl.easy_cleanup, "curl_easy_cleanup");
    bind(curl.easy_setopt, "curl_easy_setopt");
    bind(curl.multi_init, "curl_multi_init");
    bind(curl.multi_cleanup, "curl_multi_cleanup");
    bind(curl.multi_add_handle, "curl_multi_add_handle");
    bind(curl.multi_remove_handle, "curl_multi_remove_handle");
    bind(curl.multi_perform, "curl_multi_perform");
    bind(curl.multi_poll, "curl_multi_poll");
    bind(curl.multi_info_read, "curl_multi_info_read");
    bind(curl.easy_getinfo, "curl_easy_getinfo");
    bind(curl.easy_strerror, "curl_easy_strerror");
    bind(curl.slist_append, "curl_slist_append");
    bind(curl.slist_free_all, "curl_slist_free_all");
    decltype(&::curl_global_init) globalInit = nullptr;
    bind(globalInit, "curl_global_init");
    if (!complete || globalInit(CURL_GLOBAL_DEFAULT) != CURLE_OK) return nullptr;
    return &curl;
  }();
  return loaded;
}

// libcurl client: one easy handle for the whole exchange, so that its cookie
// engine carries cookies from hop to hop; every request on a new connection.
class CurlClient final : public HttpsClient {
 public:
  CurlClient(const CurlLibrary& curl, const GatewaySettings& settings)
      : lib_(curl), settings_(settings), curl_(lib_.easy_init()) {}
  ~CurlClient() override {
    if (curl_) lib_.easy_cleanup(curl_);
  }
  bool ready() const { return curl_ != nullptr; }

  Response send(const std::string& url, const HeaderList& headers, Clock::time_point deadline,
                const BodySink& body) override {
    const auto failure = [&](RequestErrorKind kind, std::string detail = "") {
      return Response::failure({kind, url, std::move(detail)});
    };
    Hop hop(settings_.stall, Clock::now());
    hop.body = body ? &body : nullptr;
    const auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - hop.started);
    if (remaining.count() <= 0) return failure(RequestErrorKind::DeadlineExceeded);

    curl_slist* list = nullptr;
    for (const auto& [name, value] : headers) list = lib_.slist_append(list, (name + ": " + value).c_str());
    list = lib_.slist_append(list, "Connection: close");
    const std::string proxy = environmentProxyFor(url);

    lib_.easy_setopt(curl_, CURLOPT_URL, url.c_str());
    lib_.easy_setopt(curl_, CURLOPT_HTTPGET, 1L);
    lib_.easy_setopt(curl_, CURLOPT_HTTPHEADER, list);
    lib_.easy_setopt(curl_, CURLOPT_FOLLOWLOCATION, 0L);
    lib_.easy_setopt(curl_, CURLOPT_COOKIEFILE, "");  // in-memory jar, empty at the start
    // A body is wanted byte for byte as the server holds it (a signature covers it).
    lib_.easy_setopt(curl_, CURLOPT_ACCEPT_ENCODING, body ? nullptr : "gzip");
    lib_.easy_setopt(curl_, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
    lib_.easy_setopt(curl_, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
    lib_.easy_setopt(curl_, CURLOPT_SSL_VERIFYPEER, 1L);
    lib_.easy_setopt(curl_, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings_.extraTrustedCa.empty()) lib_.easy_setopt(curl_, CURLOPT_CAINFO, settings_.extraTrustedCa.c_str());
    lib_.easy_setopt(curl_, CURLOPT_FORBID_REUSE, 1L);
    lib_.easy_setopt(curl_, CURLOPT_FRESH_CONNECT, 1L);
    // The proxy is chosen here from HTTPS_PROXY and NO_PROXY only; "" keeps
    // libcurl from consulting other variables on its own.
    lib_.easy_setopt(curl_, CURLOPT_PROXY, proxy.c_str());
    lib_.easy_setopt(curl_, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);  // the tunnel's own 200 is not the answer
    lib_.easy_setopt(curl_, CURLOPT_TIMEOUT_MS, static_cast<long>(remaining.count()));
    lib_.easy_setopt(curl_, CURLOPT_NOSIGNAL, 1L);
    lib_.easy_setopt(curl_, CURLOPT_HEADERFUNCTION, &CurlClient::onHeader);
    lib_.easy_setopt(curl_, CURLOPT_HEADERDATA, &hop);
    lib_.easy_setopt(curl_, CURLOPT_WRITEFUNCTION, &CurlClient::onBody);
    lib_.easy_setopt(curl_, CURLOPT_WRITEDATA, &hop);
    char error[CURL_ERROR_SIZE] = {};
    lib_.easy_setopt(curl_, CURLOPT_ERRORBUFFER, error);

    const CURLcode code = perform(hop);
    lib_.slist_free_all(list);
    lib_.easy_setopt(curl_, CURLOPT_HTTPHEADER, nullptr);
    lib_.easy_setopt(curl_, CURLOPT_ERRORBUFFER, nullptr);
    if (hop.cancelled) return failure(RequestErrorKind::Cancelled);
    if (hop.bodyRefused) return failure(RequestErrorKind::ResponseRefused);
    if (hop.stalled) return failure(RequestErrorKind::Stalled);
    // Without a body to read, the transfer is cut as soon as the headers are in.
    if (hop.headersDone && (!hop.readsBody() || code == CURLE_OK)) return Response::success({hop.status, hop.location});
    if (hop.headerTimeout) return failure(RequestErrorKind::HeaderTimeout);
    if (code == CURLE_PARTIAL_FILE) return failure(RequestErrorKind::ResponseCut);
    if (code == CURLE_OPERATION_TIMEDOUT) return failure(RequestErrorKind::DeadlineExceeded);
    return failure(RequestErrorKind::Other, error[0] ? error : lib_.easy_strerror(code));
  }

 private:
  struct Hop;

  // Runs the transfer in waits of at most 50 ms, so that the header time-out,
  // the stall rule and the caller's cancel are looked at that often: libcurl's
  // own progress reports come only about once a second while nothing arrives.
  CURLcode perform(Hop& hop) {
    static constexpr int kSliceMs = 50;
    CURLM* multi = lib_.multi_init();
    if (!multi) return CURLE_OUT_OF_MEMORY;
    CURLcode code = CURLE_OK;
    if (lib_.multi_add_handle(multi, curl_) == CURLM_OK) {
      for (;;) {
        int running = 0;
        if (lib_.multi_perform(multi, &running) != CURLM_OK) {
          code = CURLE_FAILED_INIT;
          break;
        }
        if (!running) break;
        hop.cancelled = settings_.cancel && settings_.cancel->raised();
        hop.headerTimeout = headerTimeUp(hop);
        hop.stalled = hop.stall.stalled(Clock::now());
        if (hop.cancelled || hop.headerTimeout || hop.stalled) break;
        lib_.multi_poll(multi, nullptr, 0, kSliceMs, nullptr);
      }
      int left = 0;
      while (const CURLMsg* message = lib_.multi_info_read(multi, &left))
        if (message->msg == CURLMSG_DONE) code = message->data.result;
      lib_.multi_remove_handle(multi, curl_);
    }
    lib_.multi_cleanup(multi);
    return code;
  }

  struct Hop {
    Hop(const StallLimits& limits, Clock::time_point start) : started(start), stall(limits, start) {}
    Clock::time_point started;
    StallWatch stall;  // fed with every byte of the headers and the body
    unsigned status = 0;
    std::string location;
    bool headersDone = false;
    bool headerTimeout = false;
    bool stalled = false;
    bool cancelled = false;
    const BodySink* body = nullptr;
    bool bodyRefused = false;
    bool readsBody() const { return body && status == 200; }
  };

  static size_t onHeader(char* data, size_t size, size_t count, void* state) {
    auto& hop = *static_cast<Hop*>(state);
    const std::string_view line(data, size * count);
    hop.stall.received(line.size(), Clock::now());
    if (line.starts_with("HTTP/")) {
      hop.status = static_cast<unsigned>(std::atoi(std::string(line.substr(line.find(' ') + 1, 3)).c_str()));
      hop.location.clear();
    } else if (asciiLower(line.substr(0, 9)) == "location:") {
      hop.location = std::string(trimSpace(line.substr(9)));
    } else if (trimSpace(line).empty() && hop.status >= 200) {
      hop.headersDone = true;
      if (!hop.readsBody()) return 0;  // stop here: the body is not wanted
    }
    return size * count;
  }
  static size_t onBody(char* data, size_t size, size_t count, void* state) {
    auto& hop = *static_cast<Hop*>(state);
    if (!hop.readsBody()) return 0;
    hop.stall.received(size * count, Clock::now());
    if (!(*hop.body)(std::string_view(data, size * count))) {
      hop.bodyRefused = true;
      return 0;
    }
    return size * count;
  }

  // The response-header time-out counts from the moment the request was sent
  // until the whole header block of the final answer is in: a status line alone,
  // or an interim "100 Continue", does not stop it.
  bool headerTimeUp(const Hop& hop) const {
    curl_off_t sentAt = 0;
    lib_.easy_getinfo(curl_, CURLINFO_PRETRANSFER_TIME_T, &sentAt);
    if (sentAt <= 0 || hop.headersDone) return false;
    return Clock::now() - hop.started - std::chrono::microseconds(sentAt) > settings_.responseHeaders;
  }

  const CurlLibrary& lib_;
  GatewaySettings settings_;
  CURL* curl_;
};

}  // namespace

std::unique_ptr<HttpsClient> makeHttpsClient(const GatewaySettings& settings) {
  if (!settings.requestHelper.empty())
    if (auto helped = startRequestHelper(settings)) return std::move(*helped);
  const CurlLibrary* curl = curlLibrary();
  if (!curl) return nullptr;
  auto client = std::make_unique<CurlClient>(*curl, settings);
  if (!client->ready()) return nullptr;
  return client;
}

std::string requestHelperBesideThisProgram() {
  char self[PATH_MAX];
  const ssize_t length = ::readlink("/proc/self/exe", self, sizeof self);
  if (length <= 0 || static_cast<size_t>(length) == sizeof self) return {};
  return joinPath(std::string_view(self, static_cast<size_t>(length)), std::string("../") + kRequestHelperName);
}

}  // namespace kestrimora
