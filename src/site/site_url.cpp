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

std::string defaultSiteURL() { return base64Decode(defaultSiteURLBase64()).value_or(""); }

}  // namespace kestrimora
