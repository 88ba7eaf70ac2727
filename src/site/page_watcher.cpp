#include "site/page_watcher.h"

#include <nlohmann/json.hpp>

#include "base/fixed_rate_ticker.h"
#include "base/text.h"
#include "site/devtools_connection.h"
#include "site/last_visited.h"

namespace kestrimora {
namespace {

bool readStringMember(const nlohmann::json& value, std::string& field) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

// One target's known members; nothing when one of them is not a string.
std::optional<ListEntry> decodeEntry(const nlohmann::json& item) {
  ListEntry entry;
  if (!item.is_null() && !item.is_object()) return std::nullopt;
  if (item.is_object())
    for (const auto& member : item.items()) {
      const auto is = [&](std::string_view name) { return equalsIgnoringAsciiCase(member.key(), name); };
      std::string* field = is("url")        ? &entry.URL
                           : is("type")     ? &entry.Type
                           : is("title")    ? &entry.Title
                           : is("targetid") ? &entry.TargetID
                                            : nullptr;
      if (field && !readStringMember(member.value(), *field)) return std::nullopt;
    }
  return entry;
}

// Where the app window began: the intro's origin ("http://127.0.0.1:PORT/").
std::string introOrigin(const std::string& introURL) {
  const size_t authority = introURL.find("://");
  const size_t path = authority == std::string::npos ? std::string::npos : introURL.find('/', authority + 3);
  return path == std::string::npos ? introURL : introURL.substr(0, path + 1);
}

// One poll: the app window's target is looked for among all targets until it
// is found, then asked about alone; its address is stored when it is a site's
// (saveLastURL writes only when the address changed). A poll that cannot see
// it stores nothing.
class AppWindowTarget {
 public:
  explicit AppWindowTarget(const std::string& introURL) : origin_(introOrigin(introURL)) {}

  DevToolsConnection::Outcome poll(DevToolsConnection& connection, std::chrono::steady_clock::time_point deadline,
                                   const OneShotSignal& stop) {
    if (targetId_.empty()) {
      auto reply = connection.call("Target.getTargets", nullptr, deadline, stop);
      if (reply.outcome == DevToolsConnection::Outcome::Answered) find(reply.result);
      return reply.outcome;
    }
    auto reply = connection.call("Target.getTargetInfo", {{"targetId", targetId_}}, deadline, stop);
    if (reply.outcome == DevToolsConnection::Outcome::Answered) {
      const auto entry = decodeTargetInfo(reply.result);
      // saveLastURL stores a site's address alone.
      if (entry && entry->TargetID == targetId_ && entry->Type == "page") saveLastURL(entry->URL, stored_);
    }
    return reply.outcome;
  }

 private:
  void find(const nlohmann::json& result) {
    const auto entries = decodeTargetList(result);
    if (!entries) return;
    for (const ListEntry& entry : *entries)
      if (entry.Type == "page" && !entry.TargetID.empty() && entry.URL.starts_with(origin_)) {
        targetId_ = entry.TargetID;
        return;
      }
  }

  std::string origin_;
  std::string targetId_;
  RepeatedFileRead stored_ = storedLastURL();
};

}  // namespace

std::optional<std::vector<ListEntry>> decodeTargetList(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto list = result.find("targetInfos");
  if (list == result.end()) return std::nullopt;
  std::vector<ListEntry> entries;
  if (list->is_null()) return entries;
  if (!list->is_array()) return std::nullopt;
  for (const auto& item : *list) {
    auto entry = decodeEntry(item);
    if (!entry) return std::nullopt;
    entries.push_back(std::move(*entry));
  }
  return entries;
}

std::optional<ListEntry> decodeTargetInfo(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto info = result.find("targetInfo");
  if (info == result.end() || !info->is_object()) return std::nullopt;
  return decodeEntry(*info);
}

void watchLastPage(PipeDuplex* devtools, const std::string& introURL, const OneShotSignal& stop, LauncherLog& log,
                   const WatcherSettings& settings) {
  bool answered = false;
  if (devtools) {
    DevToolsConnection connection(*devtools, settings.messageLimit);
    AppWindowTarget appWindow(introURL);
    const auto discoveryEnd = std::chrono::steady_clock::now() + settings.discoveryLimit;
    FixedRateTicker ticker(settings.period);
    while (!stop.waitUntil(ticker.nextTick())) {
      // A poll that fails for any reason, out of memory included, is skipped.
      DevToolsConnection::Outcome outcome = DevToolsConnection::Outcome::NoAnswer;
      try {
        outcome = appWindow.poll(connection, std::chrono::steady_clock::now() + settings.requestTimeout, stop);
      } catch (const std::exception&) {
      }
      ticker.taken();
      // A browser that ended took the pipe with it: nothing to report.
      if (outcome == DevToolsConnection::Outcome::Closed) return;
      if (outcome == DevToolsConnection::Outcome::Answered) answered = true;
      if (!answered && std::chrono::steady_clock::now() >= discoveryEnd) break;
    }
  }
  if (!answered && !stop.raised()) log.devtoolsUnavailable();
}

}  // namespace kestrimora
