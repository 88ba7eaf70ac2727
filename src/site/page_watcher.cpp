#include "site/page_watcher.h"

#include <nlohmann/json.hpp>

#include "base/fixed_rate_ticker.h"
#include "base/json_reader.h"
#include "base/text.h"
#include "site/devtools_connection.h"
#include "site/last_visited.h"

namespace kestrimora {
namespace {

// A target's known members, matched by name without regard to case, into
// `entry`; false when one of them is neither a string nor null (null leaves the
// field as it was) or the target is not an object. The rest is passed over.
bool readTargetMembers(JsonReader& in, ListEntry& entry) {
  return in.readObject([&](std::string_view key, JsonReader& value) {
    const auto is = [&](std::string_view name) { return equalsIgnoringAsciiCase(key, name); };
    std::string* field = is("url")        ? &entry.URL
                         : is("type")     ? &entry.Type
                         : is("title")    ? &entry.Title
                         : is("targetid") ? &entry.TargetID
                         : is("openerid") ? &entry.OpenerID
                                          : nullptr;
    if (!field) return value.skipValue();
    return value.next() == JsonReader::Kind::String ? value.readString(*field) : value.readNull();
  });
}

// Reads the member `name` of the result object in `text` with `read`, the reader
// at its value (where the member is repeated, each in turn: the last counts);
// false when the text is not such an object, has no such member, or `read` fails.
template <class Read>
bool readResultMember(std::string_view text, std::string_view name, Read read) {
  JsonReader in(text);
  bool found = false;
  const bool whole = in.readObject([&](std::string_view key, JsonReader& value) {
    if (key != name) return value.skipValue();
    found = true;
    return read(value);
  });
  return whole && found && in.atEnd();
}

// Where the app window began: the intro's origin ("http://127.0.0.1:PORT/").
std::string introOrigin(const std::string& introURL) {
  const size_t authority = introURL.find("://");
  const size_t path = authority == std::string::npos ? std::string::npos : introURL.find('/', authority + 3);
  return path == std::string::npos ? introURL : introURL.substr(0, path + 1);
}

// One poll: the app window's target is looked for among all targets until it
// is found, then asked about alone; its address is stored when it is a site's
// (saveLastURL writes only when the address changed), from the poll that finds
// it on. A poll that cannot see it stores nothing.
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
    auto reply = connection.call("Target.getTargetInfo", targetParams_, deadline, stop);
    if (reply.outcome == DevToolsConnection::Outcome::Answered) {
      const auto entry = decodeTargetInfo(reply.result);
      // saveLastURL stores a site's address alone.
      if (entry && entry->TargetID == targetId_ && entry->Type == "page") saveLastURL(entry->URL, stored_);
    }
    return reply.outcome;
  }

 private:
  // The app window is the page at the intro while it shows it; once it has
  // moved on, the page that no other target opened (popups, even those opened
  // without access to their opener, name theirs).
  void find(std::string_view result) {
    const auto entries = decodeTargetList(result);
    if (!entries) return;
    const auto first = [&](auto&& matches) -> const ListEntry* {
      for (const ListEntry& entry : *entries)
        if (entry.Type == "page" && !entry.TargetID.empty() && matches(entry)) return &entry;
      return nullptr;
    };
    const ListEntry* app = first([&](const ListEntry& entry) { return entry.URL.starts_with(origin_); });
    if (!app) app = first([](const ListEntry& entry) { return entry.OpenerID.empty(); });
    if (!app) return;
    targetId_ = app->TargetID;
    targetParams_ = {{"targetId", targetId_}};
    saveLastURL(app->URL, stored_);
  }

  std::string origin_;
  std::string targetId_;
  nlohmann::json targetParams_;  // asked with at every poll
  RepeatedFileRead stored_ = storedLastURL();
};

}  // namespace

std::optional<std::vector<ListEntry>> decodeTargetList(std::string_view result) {
  std::vector<ListEntry> entries;
  const bool read = readResultMember(result, "targetInfos", [&](JsonReader& list) {
    entries.clear();
    if (list.next() != JsonReader::Kind::Array) return list.readNull();
    return list.readArray([&](JsonReader& item) {
      ListEntry& entry = entries.emplace_back();
      return item.next() == JsonReader::Kind::Object ? readTargetMembers(item, entry) : item.readNull();
    });
  });
  if (!read) return std::nullopt;
  return entries;
}

std::optional<ListEntry> decodeTargetInfo(std::string_view result) {
  std::optional<ListEntry> entry;
  const bool read = readResultMember(result, "targetInfo", [&](JsonReader& info) {
    if (info.next() != JsonReader::Kind::Object) {
      entry.reset();
      return info.skipValue();
    }
    return readTargetMembers(info, entry.emplace());
  });
  return read ? entry : std::nullopt;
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
