#pragma once
// The site owner's signed list as it also travels in DNS: a TXT record under a
// name of the owner's domain, read through DNS-over-HTTPS (RFC 8484) from large
// public resolvers. A network that blocks the gateway, its mirrors and the feed
// can block that channel only by blocking the resolvers, and with them much
// else. The record is judged as a manifest's list is, and stored the same way.
//
// The record's text (its character-strings joined) is kListRecordPrefix and
// the base64 of the 64-byte signature (r||s) followed by the signed bytes: a
// JSON object {"list": NAME, "serial", "expires", "gateways", "feeds"}.
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/one_shot_signal.h"
#include "base/result.h"
#include "services/launcher_log.h"
#include "site/gateway.h"
#include "update/gateway_list.h"

namespace kestrimora {

inline constexpr std::string_view kListRecordPrefix = "kestrimora-list=";
// The longest record text taken.
inline constexpr size_t kListRecordLimit = 8 * 1024;
// At most this many resolvers are asked.
inline constexpr size_t kListResolverLimit = 8;

// Where the list record is asked for, and what it is judged against.
struct ListSource {
  std::vector<std::string> resolvers;  // https addresses of DNS-over-HTTPS resolvers
  GatewayListKey key;                  // its listName is the record's DNS name
};

// The address that asks `resolver` the DNS message `query` ("dns=", base64url);
// nothing when the resolver is no https address without query or fragment.
std::optional<std::string> dnsOverHttpsAddress(const std::string& resolver, std::string_view query);

// A list record's signed bytes and signature.
struct ListRecordParts {
  std::string bytes, signature;
};

// The parts of a record's text; nothing when it is no list record.
std::optional<ListRecordParts> listRecordParts(std::string_view text);

// The list a record's text carries, once it verifies with the key and names
// its list name, is current at key.now, is not older than `storedSerial`, and
// every address keeps its rule; otherwise why it is ignored.
Result<SignedList> judgeListRecord(const GatewayListKey& key, std::string_view text, uint64_t storedSerial);

// A record's text from the lines that scripts/release writes: its
// character-strings, one per line, joined.
std::string listRecordTextOf(std::string_view lines);

// The TXT records of `name` as `resolver` answers them, within `deadline`.
Result<std::vector<std::string>> askResolver(HttpsClient& client, const std::string& resolver, const std::string& name,
                                             std::chrono::steady_clock::time_point deadline);

// Asks every resolver at once (each with a client of `settings`, whose cancel
// ends them); each answer is judged, and a list newer than the stored one is
// stored and handed to `stored` at once, while the others may still be under
// way. One line in the log for each resolver whose answer is ignored, and one
// for a list stored. Returns once every resolver has answered or failed.
void askListResolvers(const ListSource& source, LauncherLog& log, const GatewaySettings& settings,
                      std::chrono::steady_clock::time_point deadline,
                      const std::function<void(const GatewayList&)>& stored = {});

// The resolvers, asked in the background of an online start at most once per
// `interval` (the time of the last ask is kept in the data folder); ends soon
// after `stop` is raised.
void refreshListRecord(const ListSource& source, LauncherLog& log, GatewaySettings settings, const OneShotSignal& stop,
                       std::chrono::seconds interval = std::chrono::hours(24));

// The list source as a door source of the gateway's race: the mirrors of a
// list it stores join the race that asked for it.
DoorSource listedDoors(const ListSource& source, LauncherLog& log);

}  // namespace kestrimora
