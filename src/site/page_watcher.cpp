#include "site/page_watcher.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/fixed_rate_ticker.h"
#include "base/text.h"
#include "services/stable_names.h"
#include "site/last_visited.h"
#include "site/site_url.h"

namespace kestrimora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

// The port file holds a port and a path on two short lines.
constexpr size_t kPortFileLimit = 4096;

// One GET of the list; the body of a 200 reply within the limit, or nothing.
// It gives up at the time-out, and at once when `stop` is raised.
std::optional<std::string> fetchList(unsigned short port, const OneShotSignal& stop, const WatcherSettings& settings) {
  asio::io_context io;
  beast::tcp_stream stream(io);
  beast::flat_buffer buffer;
  http::request<http::empty_body> request(http::verb::get, "/json/list", 11);
  request.set(http::field::host, "127.0.0.1:" + std::to_string(port));
  http::response_parser<http::string_body> parser;
  parser.body_limit(settings.bodyLimit);
  std::optional<std::string> body;
  stream.expires_after(settings.requestTimeout);
  stream.async_connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), [&](beast::error_code ec) {
    if (ec) return;
    http::async_write(stream, request, [&](beast::error_code ec, size_t) {
      if (ec) return;
      http::async_read(stream, buffer, parser, [&](beast::error_code ec, size_t) {
        if (!ec && parser.get().result() == http::status::ok) body = parser.get().body();
      });
    });
  });
  constexpr auto kSlice = std::chrono::milliseconds(25);
  while (!io.stopped() && !stop.raised()) io.run_for(kSlice);
  return stop.raised() ? std::nullopt : body;
}

// One poll: the first ordinary site page of the list is stored. A poll that
// fails for any reason, out of memory or descriptors included, is skipped.
void pollOnce(unsigned short port, const OneShotSignal& stop, const WatcherSettings& settings) {
  try {
    const auto body = fetchList(port, stop, settings);
    if (!body) return;
    const auto entries = decodePageList(*body);
    if (!entries) return;
    for (const ListEntry& entry : *entries)
      if (entry.Type == "page" && validSiteURL(entry.URL)) {
        saveLastURL(entry.URL);  // it writes only when the address changed
        return;
      }
  } catch (const std::exception&) {
  }
}

bool readStringMember(const nlohmann::ordered_json& value, std::string& field) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

}  // namespace

std::optional<std::vector<ListEntry>> decodePageList(std::string_view body) {
  const auto json = nlohmann::ordered_json::parse(body, nullptr, false);
  if (json.is_discarded()) return std::nullopt;
  std::vector<ListEntry> entries;
  if (json.is_null()) return entries;
  if (!json.is_array()) return std::nullopt;
  for (const auto& item : json) {
    ListEntry entry;
    if (item.is_null()) {
      entries.push_back(entry);
      continue;
    }
    if (!item.is_object()) return std::nullopt;
    for (const auto& [key, value] : item.items()) {
      const std::string name = asciiLower(key);
      std::string* field = name == "url"     ? &entry.URL
                           : name == "type"  ? &entry.Type
                           : name == "title" ? &entry.Title
                                             : nullptr;
      if (field && !readStringMember(value, *field)) return std::nullopt;
    }
    entries.push_back(std::move(entry));
  }
  return entries;
}

std::optional<unsigned short> devToolsPort(std::string_view portFile) {
  const std::string_view line = trimSpace(portFile.substr(0, portFile.find('\n')));
  std::string_view digits = line;
  if (!digits.empty() && digits.front() == '+') digits.remove_prefix(1);
  int port = 0;
  const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), port);
  if (ec != std::errc() || end != digits.data() + digits.size() || digits.empty() || port <= 0 || port > 65535)
    return std::nullopt;
  return static_cast<unsigned short>(port);
}

void watchLastPage(const std::string& profile, const OneShotSignal& stop, const LogPtr& log,
                   const WatcherSettings& settings) {
  const std::string portFile = joinPath(profile, kDevToolsPortFileName);
  std::optional<unsigned short> port;
  for (int attempt = 0; attempt < settings.discoveryAttempts && !port; ++attempt) {
    if (stop.raised()) return;
    if (const auto content = readWholeFile(portFile, kPortFileLimit)) port = devToolsPort(*content);
    if (!port) stop.waitFor(settings.discoveryPause);
  }
  if (!port) {
    if (!stop.raised() && log) log->plain("diagnostic: Chrome DevTools discovery unavailable");
    return;
  }

  FixedRateTicker ticker(settings.period);
  while (!stop.waitUntil(ticker.nextTick())) {
    pollOnce(*port, stop, settings);
    ticker.taken();
  }
}

}  // namespace kestrimora
