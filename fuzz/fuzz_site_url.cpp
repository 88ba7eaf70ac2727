// The site-address rule never accepts an address of another scheme or with user information.
#include <boost/url/parse.hpp>
#include <cstdlib>
#include <string>

#include "base/text.h"
#include "site/site_url.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  if (!kestrimora::validSiteURL(text)) return 0;
  const auto url = boost::urls::parse_uri(kestrimora::trimSpace(text));
  if (!url || url->has_userinfo() || url->host_address().empty()) std::abort();
  const std::string scheme = kestrimora::asciiLower(url->scheme());
  if (scheme != "http" && scheme != "https") std::abort();
  return 0;
}
