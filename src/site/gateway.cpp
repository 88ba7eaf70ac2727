#include "site/gateway.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>
#include <boost/url/url.hpp>

#include "base/encoding.h"
#include "base/files.h"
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

// How every failure of the exchange is worded: the request it names, then why.
std::string requestFailure(const std::string& url, std::string_view reason) {
  return "Get \"" + url + "\": " + std::string(reason);
}

struct Outcome {
  std::string finalAddress;
  unsigned status = 0;
  int redirects = 0;
};

// Follows the redirects of the nonce address; each one passes the hook first.
Result<Outcome> exchange(HttpsClient& client, const std::string& start, const GatewaySettings& settings) {
  const auto deadline = std::chrono::steady_clock::now() + settings.overall;
  std::vector<std::string> via{start};
  Outcome outcome;
  for (;;) {
    HeaderList headers = kNoCacheHeaders;  // the hook sets the cache headers again on every hop
    if (via.size() > 1) headers.emplace_back("Referer", via[via.size() - 2]);
    const std::string& current = via.back();
    auto response = client.send(current, headers, deadline);
    if (!response) return Result<Outcome>::failure(response.error());
    if (!isRedirect(response.value().status) || response.value().location.empty()) {
      outcome.finalAddress = current;
      outcome.status = response.value().status;
      return Result<Outcome>::success(outcome);
    }
    const auto base = boost::urls::parse_uri(current);
    // Servers send some characters raw that RFC 3986 does not allow ("?f[a]=1");
    // they are followed escaped.
    const std::string location = escapeRawUriCharacters(response.value().location);
    const auto reference = boost::urls::parse_uri_reference(location);
    boost::urls::url next;
    if (!base || !reference || !boost::urls::resolve(*base, *reference, next))
      return Result<Outcome>::failure(
          requestFailure(current, "failed to parse Location header \"" + response.value().location + "\""));
    next.normalize_scheme();  // "HTTPS://" is an https address
    const std::string nextText(next.buffer());
    ++outcome.redirects;  // counted before the tests, so a refused redirect counts too
    if (via.size() >= 10) return Result<Outcome>::failure(requestFailure(nextText, kTooManyRedirectsText));
    if (next.scheme_id() != boost::urls::scheme::https)
      return Result<Outcome>::failure(requestFailure(nextText, kInsecureRedirectText));
    via.push_back(nextText);
  }
}

}  // namespace

Result<HopResponse> hopFailure(const std::string& url, const std::string& reason) {
  return Result<HopResponse>::failure(requestFailure(url, reason));
}

std::string environmentProxyFor(const std::string& url) {
  const auto firstOf = [](const char* upper, const char* lower) {
    std::string value = environmentValue(upper);
    return value.empty() ? environmentValue(lower) : value;
  };
  std::string proxy = firstOf("HTTPS_PROXY", "https_proxy");
  if (proxy.empty()) return "";
  const auto parsed = boost::urls::parse_uri(url);
  if (!parsed) return proxy;
  const std::string host = asciiLower(parsed->host_address());
  const std::string port = parsed->has_port() ? std::string(parsed->port()) : "443";
  const std::string exemptions = firstOf("NO_PROXY", "no_proxy");
  for (std::string_view piece : splitList(exemptions, ',')) {
    std::string entry = asciiLower(trimSpace(piece));
    if (entry.empty()) continue;
    if (entry == "*") return "";
    // An entry may name a port; it then exempts only that port.
    if (const size_t colon = entry.rfind(':');
        colon != std::string::npos && entry.find(']') == std::string::npos && entry.find(':') == colon) {
      if (entry.substr(colon + 1) != port) continue;
      entry = entry.substr(0, colon);
    }
    if (!entry.empty() && entry.front() == '.') entry = entry.substr(1);
    if (entry.size() > 2 && entry.front() == '[' && entry.back() == ']') entry = entry.substr(1, entry.size() - 2);
    if (host == entry || (host.size() > entry.size() && host.ends_with("." + entry))) return "";
  }
  return proxy;
}

ProxyAddress splitProxyAddress(std::string_view proxy) {
  const auto decoded = [](std::string_view text) {
    const auto escaped = boost::urls::make_pct_string_view(text);
    return escaped ? escaped->decode() : std::string(text);
  };
  if (const size_t scheme = proxy.find("://"); scheme != std::string_view::npos) proxy.remove_prefix(scheme + 3);
  proxy = proxy.substr(0, proxy.find('/'));
  ProxyAddress address;
  if (const size_t at = proxy.rfind('@'); at != std::string_view::npos) {
    const std::string_view credentials = proxy.substr(0, at);
    const size_t colon = credentials.find(':');
    address.user = decoded(credentials.substr(0, colon));
    if (colon != std::string_view::npos) address.password = decoded(credentials.substr(colon + 1));
    proxy.remove_prefix(at + 1);
  }
  address.hostAndPort = std::string(proxy);
  return address;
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

std::string resolveGatewayFresh(const LogPtr& log, const std::string& gateway, const GatewaySettings& settings) {
  if (!boost::urls::parse_uri(gateway)) return gateway;
  const auto random = secureRandomBytes(12);
  if (!random) return gateway;
  const auto nonceAddress = nonceGatewayAddress(gateway, hexLower(*random));
  if (!nonceAddress) return gateway;
  const auto client = makeHttpsClient(settings);
  if (!client) return *nonceAddress;
  const auto outcome = exchange(*client, *nonceAddress, settings);
  if (!outcome) {
    if (log) log->formatted("fresh gateway probe failed: %v; opening nonce gateway\n", {outcome.error()});
    return *nonceAddress;
  }
  const Outcome& result = outcome.value();
  if (!validSiteURL(result.finalAddress)) return *nonceAddress;
  if (log)
    log->formatted(
        "fresh gateway HTTP status=%d redirects=%d final=%s\n",
        {static_cast<long long>(result.status), static_cast<long long>(result.redirects), result.finalAddress});
  if (result.status >= 200 && result.status <= 399 && result.redirects >= 1) return result.finalAddress;
  return *nonceAddress;
}

}  // namespace kestrimora
