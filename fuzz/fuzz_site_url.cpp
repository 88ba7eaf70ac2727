// The site-address rule never accepts an address of another scheme, with user
// information, without a host, or on the local machine. The raw characters browsers leave in paths are
// read escaped, as the rule reads them.
#include <boost/url/parse.hpp>
#include <cstdlib>
#include <string>

#include "base/encoding.h"
#include "base/text.h"
#include "site/site_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!kestrimora::validSiteURL(text)) return 0;
  const std::string parsable = kestrimora::escapeRawUriCharacters(kestrimora::trimSpace(text));
  const auto url = boost::urls::parse_uri(parsable);
  if (!url || url->has_userinfo() || url->host_address().empty()) std::abort();
  const std::string host = url->host_address();
  // The 127 network written with dots: "127." alone is a browser's 0.0.0.127,
  // and "127.." no address at all.
  std::string_view named = host;
  if (named.ends_with('.')) named.remove_suffix(1);
  const bool loopbackDotted = named.find_first_not_of("0123456789.") == std::string_view::npos &&
                              named.starts_with("127.") && !named.ends_with('.') &&
                              named.find("..") == std::string_view::npos;
  if (host == "localhost" || host.ends_with(".localhost") || loopbackDotted || host == "::1") std::abort();
  const std::string scheme = kestrimora::asciiLower(url->scheme());
  if (scheme != "http" && scheme != "https") std::abort();
  return 0;
}
