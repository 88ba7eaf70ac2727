#pragma once
// Asking the site's gateway where the site lives now: a fresh, uncached request
// whose https redirects are followed to the site's current address.
#include <chrono>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "base/result.h"
#include "services/launcher_log.h"
#include "services/request_error.h"

namespace kestrimora {

struct GatewaySettings {
  std::chrono::milliseconds overall{9000};          // the whole exchange, redirects included
  std::chrono::milliseconds responseHeaders{5000};  // per request, after it was sent
  std::string extraTrustedCa;  // tests only: a PEM file of a test CA trusted beside the system's roots
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HopResponse {
  unsigned status = 0;
  std::string location;  // empty when the response has none
};

// One HTTPS request per call, no redirect following, keep-alive off, TLS 1.2 or
// newer against the system's roots, the proxy that the environment names, and a
// cookie jar that lasts as long as the client.
class HttpsClient {
 public:
  using Response = Result<HopResponse, RequestError>;
  virtual ~HttpsClient() = default;
  virtual Response send(const std::string& url, const HeaderList& headers,
                        std::chrono::steady_clock::time_point deadline) = 0;
};

// Platform: libcurl on Linux, WinHTTP on Windows.
std::unique_ptr<HttpsClient> makeHttpsClient(const GatewaySettings& settings);

// The address with its query parameter "_ks_gateway_refresh" set to the nonce,
// the query in form encoding with sorted keys; nothing when it does not parse.
std::optional<std::string> nonceGatewayAddress(const std::string& address, const std::string& nonce);

// The target address of an online start; never empty.
std::string resolveGatewayFresh(LauncherLog& log, const std::string& gateway, const GatewaySettings& settings = {});

}  // namespace kestrimora
