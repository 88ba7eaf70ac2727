#pragma once
// Asking the site's gateway where the site lives now: a fresh, uncached request
// whose https redirects are followed to the site's current address.
#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "base/one_shot_signal.h"
#include "base/result.h"
#include "services/launcher_log.h"
#include "services/request_error.h"
#include "site/stall_watch.h"

namespace kestrimora {

struct GatewaySettings {
  std::chrono::milliseconds overall{9000};          // the whole exchange, redirects included
  std::chrono::milliseconds responseHeaders{5000};  // per request, after it was sent
  std::string extraTrustedCa;  // tests only: a PEM file of a test CA trusted beside the system's roots
  StallLimits stall;           // none for the gateway: its deadline is short
  // Raised: the request under way ends within a few tens of milliseconds, as Cancelled.
  const OneShotSignal* cancel = nullptr;
  // How long the gateway alone is given to answer before its mirrors are asked too.
  std::chrono::milliseconds mirrorHeadStart{1500};
  // Linux: the program that makes the requests in a process of its own
  // (site/request_helper.h); empty, or not there: they are made in this process.
  std::string requestHelper;
};

// At most this many mirrors are asked; a longer list is cut.
inline constexpr size_t kMaxGatewayMirrors = 8;

using HeaderList = std::vector<std::pair<std::string, std::string>>;

struct HopResponse {
  unsigned status = 0;
  std::string location;  // empty when the response has none
};

// Takes a 200 answer's body piece by piece; false stops the transfer, which
// then fails as ResponseRefused.
using BodySink = std::function<bool(std::string_view piece)>;

// One HTTPS request per call, no redirect following, keep-alive off, TLS 1.2 or
// newer against the system's roots, the proxy that the environment names, and a
// cookie jar that lasts as long as the client. The body is read only when a
// sink is given and the answer is 200, within the same deadline; it arrives as
// sent (no content coding is asked for).
class HttpsClient {
 public:
  using Response = Result<HopResponse, RequestError>;
  virtual ~HttpsClient() = default;
  virtual Response send(const std::string& url, const HeaderList& headers,
                        std::chrono::steady_clock::time_point deadline, const BodySink& body = {}) = 0;
};

// Platform: libcurl on Linux (in the request helper when the settings name
// one), WinHTTP on Windows. Null when no client can be made.
std::unique_ptr<HttpsClient> makeHttpsClient(const GatewaySettings& settings);

// The request helper installed beside this program on Linux; empty on Windows,
// whose HTTPS client is the system's own.
std::string requestHelperBesideThisProgram();

// Where an exchange of https redirects ended.
struct ExchangeOutcome {
  std::string finalAddress;  // the address of the request that got the final answer
  unsigned status = 0;
  int redirects = 0;  // a refused redirect counts too
};
using ExchangeResult = Result<ExchangeOutcome, RequestError>;

// A GET of `url` whose https redirects (at most nine) are followed, each hop
// with the no-cache headers and the address it came from as Referer; the final
// answer's body goes to `body` when it is 200. `onAnswer` hears of every
// response's headers as they arrive.
ExchangeResult exchangeHttps(HttpsClient& client, const std::string& url,
                             std::chrono::steady_clock::time_point deadline, const BodySink& body = {},
                             const std::function<void()>& onAnswer = {});

// A GET of an https address whose https redirects (at most ten) are followed;
// the final answer's status, and its body handed to `body` when it is 200.
Result<unsigned, RequestError> fetchHttps(HttpsClient& client, const std::string& url,
                                          std::chrono::steady_clock::time_point deadline, const BodySink& body);

// The address with its query parameter "_ks_gateway_refresh" set to the nonce,
// the query in form encoding with sorted keys; nothing when it does not parse.
std::optional<std::string> nonceGatewayAddress(const std::string& address, const std::string& nonce);

// Which door led to the target of an online start.
struct GatewayResolution {
  std::string target;                      // never empty
  std::optional<std::string> mirror = {};  // the mirror whose exchange won
  bool gatewayWon = false;                 // the gateway's exchange won
};

// Hands further doors to the race that asked for them.
using DoorJoiner = std::function<void(const std::vector<std::string>& doors)>;
// Asked once the mirrors are asked, on a thread of the race, with its settings
// (whose cancel is raised when the race is over) and deadline: each door it
// hands to `join` joins the race at once.
using DoorSource = std::function<void(const GatewaySettings& settings, std::chrono::steady_clock::time_point deadline,
                                      const DoorJoiner& join)>;

// As resolveGatewayFresh, with `firstMirror` (when it is one of the mirrors
// asked) asked at once beside the gateway, not after the head start: the first
// exchange to win ends the others; `moreDoors` asked beside the mirrors. Says
// which door won.
GatewayResolution resolveGatewayThroughDoors(LauncherLog& log, const std::string& gateway,
                                             const GatewaySettings& settings, const std::vector<std::string>& mirrors,
                                             const std::optional<std::string>& firstMirror,
                                             const DoorSource& moreDoors = {});

// The target address of an online start; never empty. The gateway is asked
// first; its mirrors (other addresses of the site owner's that answer alike) are
// asked together once it has failed, or kept silent for the head start, and the
// first exchange to end at the site wins, the others cancelled. Nothing won: the
// gateway's own outcome. All within the gateway's overall time-out.
std::string resolveGatewayFresh(LauncherLog& log, const std::string& gateway, const GatewaySettings& settings = {},
                                const std::vector<std::string>& mirrors = {});

}  // namespace kestrimora
