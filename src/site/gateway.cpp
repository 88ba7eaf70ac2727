#include "site/gateway.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/encoding.h"
#include "base/random.h"
#include "base/text.h"
#include "services/stable_names.h"
#include "site/site_url.h"

namespace kestrimora {
namespace {

const HeaderList kNoCacheHeaders{
    {"Cache-Control", "no-cache, no-store, max-age=0"},
    {"Pragma", "no-cache"},
    {"Expires", "0"},
    {"User-Agent",
     "Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0.0.0 "
     "Safari/537.36"},
};

bool isRedirect(unsigned status) {
  return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

// Form encoding as query strings use it: unreserved bytes kept, space as "+".
std::string formEscape(std::string_view text) {
  std::string out = percentEscape(text, [](unsigned char c) {
    const bool unreserved = std::isalnum(c) || c == '-' || c == '_' || c == '.' || c == '~';
    return !unreserved && c != ' ';
  });
  std::replace(out.begin(), out.end(), ' ', '+');
  return out;
}

struct Outcome {
  std::string finalAddress;
  unsigned status = 0;
  int redirects = 0;
};

using ExchangeResult = Result<Outcome, RequestError>;

// Follows the https redirects of `start`, each hop with the no-cache headers
// and the address it came from.
ExchangeResult exchange(HttpsClient& client, const std::string& start, std::chrono::steady_clock::time_point deadline,
                        const BodySink& body = {}) {
  std::vector<std::string> via{start};
  Outcome outcome;
  for (;;) {
    HeaderList headers = kNoCacheHeaders;  // the hook sets the cache headers again on every hop
    if (via.size() > 1) headers.emplace_back("Referer", via[via.size() - 2]);
    const std::string& current = via.back();
    auto response = client.send(current, headers, deadline, body);
    if (!response) return ExchangeResult::failure(response.error());
    if (!isRedirect(response.value().status) || response.value().location.empty()) {
      outcome.finalAddress = current;
      outcome.status = response.value().status;
      return ExchangeResult::success(outcome);
    }
    const auto base = boost::urls::parse_uri(current);
    // Servers send some characters raw that RFC 3986 does not allow ("?f[a]=1");
    // they are followed escaped.
    const std::string location = escapeRawUriCharacters(response.value().location);
    const auto reference = boost::urls::parse_uri_reference(location);
    boost::urls::url next;
    if (!base || !reference || !boost::urls::resolve(*base, *reference, next))
      return ExchangeResult::failure({RequestErrorKind::BadLocation, current, response.value().location});
    next.normalize_scheme();  // "HTTPS://" is an https address
    const std::string nextText(next.buffer());
    ++outcome.redirects;  // counted before the tests, so a refused redirect counts too
    if (via.size() >= 10) return ExchangeResult::failure({RequestErrorKind::TooManyRedirects, nextText, ""});
    if (next.scheme_id() != boost::urls::scheme::https)
      return ExchangeResult::failure({RequestErrorKind::InsecureRedirect, nextText, ""});
    via.push_back(nextText);
  }
}

}  // namespace

Result<unsigned, RequestError> fetchHttps(HttpsClient& client, const std::string& url,
                                          std::chrono::steady_clock::time_point deadline, const BodySink& body) {
  const auto outcome = exchange(client, url, deadline, body);
  if (!outcome) return Result<unsigned, RequestError>::failure(outcome.error());
  return Result<unsigned, RequestError>::success(outcome.value().status);
}

std::optional<std::string> nonceGatewayAddress(const std::string& address, const std::string& nonce) {
  auto parsed = boost::urls::parse_uri(address);
  if (!parsed) return std::nullopt;
  boost::urls::url url(*parsed);
  std::vector<std::pair<std::string, std::string>> params;
  boost::urls::encoding_opts form;
  form.space_as_plus = true;
  for (const auto& param : url.params(form))
    if (param.key != kGatewayRefreshParameter) params.emplace_back(param.key, param.value);
  params.emplace_back(kGatewayRefreshParameter, nonce);
  std::stable_sort(params.begin(), params.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
  std::string query;
  for (const auto& [key, value] : params)
    query += (query.empty() ? "" : "&") + formEscape(key) + "=" + formEscape(value);
  url.set_encoded_query(query);
  return std::string(url.buffer());
}

std::string resolveGatewayFresh(LauncherLog& log, const std::string& gateway, const GatewaySettings& settings) {
  if (!boost::urls::parse_uri(gateway)) return gateway;
  const auto random = secureRandomBytes(12);
  if (!random) return gateway;
  const auto nonceAddress = nonceGatewayAddress(gateway, hexLower(*random));
  if (!nonceAddress) return gateway;
  const auto client = makeHttpsClient(settings);
  if (!client) return *nonceAddress;
  const auto outcome = exchange(*client, *nonceAddress, std::chrono::steady_clock::now() + settings.overall);
  if (!outcome) {
    log.gatewayFailed(outcome.error());
    return *nonceAddress;
  }
  const Outcome& result = outcome.value();
  if (!validSiteURL(result.finalAddress)) return *nonceAddress;
  log.gatewayAnswered(result.status, result.redirects, result.finalAddress);
  if (result.status >= 200 && result.status <= 399 && result.redirects >= 1) return result.finalAddress;
  return *nonceAddress;
}

}  // namespace kestrimora
