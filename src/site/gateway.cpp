#include "site/gateway.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>

#include "base/encoding.h"
#include "base/text.h"
#include "services/stable_names.h"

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

}  // namespace

ExchangeResult exchangeHttps(HttpsClient& client, const std::string& url,
                             std::chrono::steady_clock::time_point deadline, const BodySink& body,
                             const std::function<void()>& onAnswer) {
  std::vector<std::string> via{url};
  ExchangeOutcome outcome;
  for (;;) {
    HeaderList headers = kNoCacheHeaders;  // the hook sets the cache headers again on every hop
    if (via.size() > 1) headers.emplace_back("Referer", via[via.size() - 2]);
    const std::string& current = via.back();
    auto response = client.send(current, headers, deadline, body);
    if (!response) return ExchangeResult::failure(response.error());
    if (onAnswer) onAnswer();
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

Result<unsigned, RequestError> fetchHttps(HttpsClient& client, const std::string& url,
                                          std::chrono::steady_clock::time_point deadline, const BodySink& body) {
  const auto outcome = exchangeHttps(client, url, deadline, body);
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

}  // namespace kestrimora
