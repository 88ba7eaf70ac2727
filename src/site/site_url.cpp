#include "site/site_url.h"

#include <algorithm>
#include <boost/url/parse.hpp>
#include <cctype>
#include <optional>

#include "base/encoding.h"
#include "base/text.h"
#include "site/site_config.h"

namespace kestrimora {
namespace {

// One part of an IPv4 address as browsers read it: decimal, octal with a
// leading "0", or hexadecimal with "0x"; nothing when it is no number.
std::optional<uint64_t> ipv4Part(std::string_view part) {
  int base = 10;
  if (part.size() > 1 && part[0] == '0' && (part[1] == 'x' || part[1] == 'X')) {
    base = 16;
    part.remove_prefix(2);
    if (part.empty()) return 0;  // "0x" alone is zero
  } else if (part.size() > 1 && part[0] == '0') {
    base = 8;
    part.remove_prefix(1);
  }
  if (part.empty() || part.size() > 20) return std::nullopt;
  uint64_t value = 0;
  for (const char c : part) {
    const int digit = std::isdigit(static_cast<unsigned char>(c)) ? c - '0'
                      : std::isxdigit(static_cast<unsigned char>(c))
                          ? std::tolower(static_cast<unsigned char>(c)) - 'a' + 10
                          : 99;
    if (digit >= base) return std::nullopt;
    value = value * base + digit;
    if (value > 0xFFFFFFFFull) return 0x100000000ull;  // too large for an address: not one
  }
  return value;
}

// The host as a browser reads an IPv4 address written in any of its forms
// ("127.1", "0177.0.0.1", "2130706433", "0x7f.1", a trailing dot); nothing for
// a name.
std::optional<uint32_t> browserIPv4(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  std::vector<uint64_t> parts;
  for (size_t start = 0;;) {
    const size_t dot = host.find('.', start);
    const auto part = ipv4Part(host.substr(start, dot == std::string_view::npos ? host.npos : dot - start));
    if (!part) return std::nullopt;
    parts.push_back(*part);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  if (parts.size() > 4) return std::nullopt;
  uint64_t address = 0;
  for (size_t i = 0; i + 1 < parts.size(); ++i) {
    if (parts[i] > 255) return std::nullopt;
    address |= parts[i] << (8 * (3 - i));
  }
  if (parts.back() >= (1ull << (8 * (5 - parts.size())))) return std::nullopt;
  return static_cast<uint32_t>(address | parts.back());
}

bool loopbackIPv4(uint32_t address) { return (address >> 24) == 127 || address == 0; }

// Whether a browser reads the host as an IPv4 address: its last label is a
// number (decimal, or hexadecimal with "0x"). One that then fails to be an
// address ("127.99999999999") makes the whole address invalid to a browser.
bool endsInNumber(std::string_view host) {
  if (host.ends_with('.')) host.remove_suffix(1);
  const std::string_view last = host.substr(host.rfind('.') == std::string_view::npos ? 0 : host.rfind('.') + 1);
  if (last.empty()) return false;
  if (last.find_first_not_of("0123456789") == std::string_view::npos) return true;
  return last.size() >= 2 && last[0] == '0' && (last[1] == 'x' || last[1] == 'X') &&
         last.find_first_not_of("0123456789abcdefABCDEF", 2) == std::string_view::npos;
}

// The local machine under any name or address that a browser takes for it:
// "localhost", "localhost." and names under ".localhost"; the 127 network and
// the all-zero address in every IPv4 spelling; "::", "::1" and the IPv4-mapped
// forms of those. Names compare without regard to case, as hosts do.
bool localMachineHost(const boost::urls::url_view& url) {
  if (url.host_type() == boost::urls::host_type::ipv6) {
    const auto bytes = url.host_ipv6_address().to_bytes();
    const bool zeroPrefix = std::all_of(bytes.begin(), bytes.begin() + 10, [](auto b) { return b == 0; });
    const uint32_t low =
        (uint32_t{bytes[12]} << 24) | (uint32_t{bytes[13]} << 16) | (uint32_t{bytes[14]} << 8) | bytes[15];
    if (zeroPrefix && bytes[10] == 0 && bytes[11] == 0) return low <= 1;  // "::" and "::1"
    return zeroPrefix && bytes[10] == 0xFF && bytes[11] == 0xFF && loopbackIPv4(low);
  }
  const std::string host = asciiLower(url.host_address());
  if (host == "localhost" || host == "localhost." || host.ends_with(".localhost") || host.ends_with(".localhost."))
    return true;
  const auto address = browserIPv4(host);
  return address && loopbackIPv4(*address);
}

// A host that a browser refuses: one that ends in a number without being an
// IPv4 address.
bool refusedHost(const boost::urls::url_view& url) {
  if (url.host_type() == boost::urls::host_type::ipv6) return false;
  const std::string host = url.host_address();
  return endsInNumber(host) && !browserIPv4(host);
}

}  // namespace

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
  if (url.host_address().empty() || refusedHost(url) || localMachineHost(url)) return false;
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
