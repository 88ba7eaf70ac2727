#include "site/site_url.h"

#include <boost/url/parse.hpp>

#include "base/encoding.h"
#include "base/text.h"
#include "site/site_config.h"

namespace kestrimora {

bool validSiteURL(std::string_view text) {
  const std::string_view trimmed = trimSpace(text);
  if (trimmed.size() > kMaxSiteURLLength) return false;
  const std::string parsable = escapeRawUriCharacters(trimmed);
  const auto parsed = boost::urls::parse_uri(parsable);
  if (!parsed) return false;
  const boost::urls::url_view& url = *parsed;
  const auto scheme = url.scheme_id();
  if (scheme != boost::urls::scheme::https && scheme != boost::urls::scheme::http) return false;
  // The parser takes "host:12a/x" as port 12 and path "a/x"; a path after an
  // authority always begins with "/", so such text is not a valid address.
  if (!url.encoded_path().empty() && !url.encoded_path().starts_with('/')) return false;
  const std::string host = url.host_address();
  if (host == "localhost" || host == "127.0.0.1" || host == "::1") return false;
  if (host.empty()) return false;
  return !url.has_userinfo();
}

bool validGatewayAddress(std::string_view text) {
  if (text != trimSpace(text) || !validSiteURL(text)) return false;
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return false;
  const boost::urls::url_view& url = *parsed;
  const std::string_view path = url.encoded_path();
  return url.scheme_id() == boost::urls::scheme::https && url.host_type() == boost::urls::host_type::name &&
         !url.has_port() && !url.has_query() && !url.has_fragment() && path.size() > 1 && path.front() == '/' &&
         path.find('/', 1) == std::string_view::npos;
}

std::string defaultSiteURL() { return base64Decode(defaultSiteURLBase64()).value_or(""); }

std::vector<std::string> builtInGatewayMirrors() {
  std::vector<std::string> mirrors;
  for (const std::string& encoded : gatewayMirrorsBase64())
    if (auto mirror = base64Decode(encoded)) mirrors.push_back(std::move(*mirror));
  return mirrors;
}

}  // namespace kestrimora
