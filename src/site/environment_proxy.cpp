#include "site/environment_proxy.h"

#include <boost/url/parse.hpp>
#include <boost/url/pct_string_view.hpp>

#include "base/environment.h"
#include "base/text.h"

namespace kestrimora {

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

}  // namespace kestrimora
