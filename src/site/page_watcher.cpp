#include "site/page_watcher.h"

#include <nlohmann/json.hpp>

#include "base/fixed_rate_ticker.h"
#include "base/text.h"
#include "site/devtools_connection.h"
#include "site/last_visited.h"
#include "site/site_url.h"

namespace kestrimora {
namespace {

bool readStringMember(const nlohmann::json& value, std::string& field) {
  if (value.is_null()) return true;
  if (!value.is_string()) return false;
  field = value.get<std::string>();
  return true;
}

// The first ordinary site page of the list is stored; saveLastURL writes only
// when the address changed.
void storeFirstSitePage(const nlohmann::json& result) {
  const auto entries = decodeTargetList(result);
  if (!entries) return;
  for (const ListEntry& entry : *entries)
    if (entry.Type == "page" && validSiteURL(entry.URL)) {
      saveLastURL(entry.URL);
      return;
    }
}

}  // namespace

std::optional<std::vector<ListEntry>> decodeTargetList(const nlohmann::json& result) {
  if (!result.is_object()) return std::nullopt;
  const auto list = result.find("targetInfos");
  if (list == result.end()) return std::nullopt;
  std::vector<ListEntry> entries;
  if (list->is_null()) return entries;
  if (!list->is_array()) return std::nullopt;
  for (const auto& item : *list) {
    ListEntry entry;
    if (!item.is_null() && !item.is_object()) return std::nullopt;
    if (item.is_object())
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

void watchLastPage(PipeDuplex* devtools, const OneShotSignal& stop, LauncherLog& log, const WatcherSettings& settings) {
  bool answered = false;
  if (devtools) {
    DevToolsConnection connection(*devtools, settings.messageLimit);
    const auto discoveryEnd = std::chrono::steady_clock::now() + settings.discoveryLimit;
    FixedRateTicker ticker(settings.period);
    while (!stop.waitUntil(ticker.nextTick())) {
      // A poll that fails for any reason, out of memory included, is skipped.
      DevToolsConnection::Outcome outcome = DevToolsConnection::Outcome::NoAnswer;
      try {
        auto reply =
            connection.call("Target.getTargets", std::chrono::steady_clock::now() + settings.requestTimeout, stop);
        outcome = reply.outcome;
        if (outcome == DevToolsConnection::Outcome::Answered) storeFirstSitePage(reply.result);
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
