/*
 * Asks DNS-over-HTTPS resolvers for the signed list record, each on a thread of its own, and
 * stores the newest list that passes. refreshListRecord and the function listedDoors returns both
 * end in askListResolvers, which runs askResolver, judgeListRecord and storeGatewayList for an
 * answer. The asks run side by side, while judging and storing take turns under one mutex. The two
 * entries share the time file in the data folder: both write it, but only refreshListRecord lets
 * it hold an ask back.
 */
#include "update/list_record.h"

#include <charconv>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/paths.h"
#include "services/stable_names.h"
#include "site/dns_message.h"
#include "update/manifest.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSignatureSize = 64;
// The background ask's own time-out.
constexpr std::chrono::seconds kRefreshTime{20};

std::string listAskedPath(const std::string& dataDir) { return joinPath(dataDir, kListAskedFileName); }

// When the resolvers were last asked; nothing when no time is kept, or one
// that lies ahead (a clock set back must not hold off the asks for long).
std::optional<int64_t> lastAsked(const std::string& dataDir, int64_t now) {
  const auto text = readWholeFile(listAskedPath(dataDir), 32);
  int64_t when = 0;
  // The number must fill the whole text, so a trailing line break already counts as no time.
  // Digits too large for int64_t leave `when` at 0, an ask in 1970, which holds nothing off.
  if (!text || text->empty() ||
      std::from_chars(text->data(), text->data() + text->size(), when).ptr != text->data() + text->size())
    return std::nullopt;
  if (when > now) return std::nullopt;
  return when;
}

void noteAsked(const std::string& dataDir, int64_t now) { replaceFile(listAskedPath(dataDir), std::to_string(now)); }

}  // namespace

std::optional<std::string> dnsOverHttpsAddress(const std::string& resolver, std::string_view query) {
  if (!validFeedAddress(resolver)) return std::nullopt;
  return resolver + "?dns=" + base64UrlEncode(query);
}

std::optional<ListRecordParts> listRecordParts(std::string_view text) {
  if (!text.starts_with(kListRecordPrefix)) return std::nullopt;
  const auto decoded = base64Decode(text.substr(kListRecordPrefix.size()));
  // At least one signed byte must follow the signature: 64 decoded bytes are refused, 65 pass. The
  // two substr calls below rely on it.
  if (!decoded || decoded->size() <= kSignatureSize) return std::nullopt;
  return ListRecordParts{decoded->substr(kSignatureSize), decoded->substr(0, kSignatureSize)};
}

Result<SignedList> judgeListRecord(const GatewayListKey& key, std::string_view text, uint64_t storedSerial) {
  using Judged = Result<SignedList>;
  if (text.size() > kListRecordLimit)
    return Judged::failure("the record is larger than " + std::to_string(kListRecordLimit) + " bytes");
  const auto parts = listRecordParts(text);
  if (!parts) return Judged::failure("it is not a list record");
  auto read = readSignedList(key, parts->bytes, parts->signature);
  if (!read) return Judged::failure(read.error());
  const SignedList& signedList = read.value();
  if (signedList.expires < key.now - kExpiryAllowance) return Judged::failure("the record expired");
  // An equal serial passes: with 7 stored, 6 is refused while 7 and 8 go on, and askListResolvers
  // drops the 7 without a log line. A storedSerial of 0 refuses none.
  if (signedList.list.serial < storedSerial)
    return Judged::failure("its serial " + std::to_string(signedList.list.serial) +
                           " is lower than the stored list's " + std::to_string(storedSerial));
  return Judged::success(signedList);
}

std::string listRecordTextOf(std::string_view lines) {
  std::string text;
  for (const char c : lines)
    if (c != '\n' && c != '\r') text += c;
  return text;
}

Result<std::vector<std::string>> askResolver(HttpsClient& client, const std::string& resolver, const std::string& name,
                                             Clock::time_point deadline) {
  using Asked = Result<std::vector<std::string>>;
  const auto query = txtQuery(name);
  if (!query) return Asked::failure("the list name is no DNS name");
  const auto address = dnsOverHttpsAddress(resolver, *query);
  if (!address) return Asked::failure("the resolver is no https address");
  std::string message;
  bool tooLarge = false;
  const auto response =
      client.send(*address, {{"Accept", "application/dns-message"}}, deadline, [&](std::string_view piece) {
        tooLarge = message.size() + piece.size() > kDnsMessageLimit;
        if (!tooLarge) message.append(piece);
        return !tooLarge;
      });
  // Looked at before the response, so that an answer cut short by the callback is reported by its
  // size, however send reports the stop. Exactly kDnsMessageLimit bytes still pass.
  if (tooLarge) return Asked::failure("the answer is larger than " + std::to_string(kDnsMessageLimit) + " bytes");
  if (!response) return Asked::failure(describeRequestError(response.error()));
  if (response.value().status != 200)
    return Asked::failure("the resolver answered HTTP status=" + std::to_string(response.value().status));
  return txtRecordsIn(message, *query);
}

void askListResolvers(const ListSource& source, LauncherLog& log, const GatewaySettings& settings,
                      Clock::time_point deadline, const std::function<void(const GatewayList&)>& stored) {
  std::mutex judging;  // one answer at a time is judged against the stored list, and stored
  const auto judge = [&](const std::string& resolver, const Result<std::vector<std::string>>& asked) {
    std::lock_guard lock(judging);
    if (!asked) return log.listRecordIgnored(resolver, asked.error());
    // Read anew for each answer, under the lock, since another thread may have stored a list
    // meanwhile: once one resolver's serial 9 is stored, a later answer with 8 is refused.
    const auto current = storedGatewayList(source.key);
    const uint64_t storedSerial = current ? current->serial : 0;
    // Of several records, the newest that passes; else why the first fails.
    std::optional<std::pair<GatewayList, std::string>> best;
    std::string why;
    for (const std::string& text : asked.value()) {
      const auto judged = judgeListRecord(source.key, text, storedSerial);
      if (!judged) {
        if (why.empty()) why = judged.error();
        continue;
      }
      // The text is kept beside the list because storing needs the signed bytes and signature
      // again. Of equal serials the first stays.
      if (!best || judged.value().list.serial > best->first.serial) best.emplace(judged.value().list, text);
    }
    if (!best) return log.listRecordIgnored(resolver, why);
    const GatewayList& list = best->first;
    if (current && current->serial == list.serial) return;  // already stored: nothing new
    // Needs no check: judgeListRecord has already split this same text.
    const auto parts = listRecordParts(best->second);
    if (!storeGatewayList(source.key, parts->bytes, parts->signature, list)) return;
    // -1 tells a list that names no gateways, which leaves the built-in ones in place, from one
    // that names them.
    log.listRecordStored(resolver, list.serial, list.gateways ? static_cast<int>(list.gateways->size()) : -1,
                         static_cast<int>(list.feeds.size()));
    // Runs on the asking thread with `judging` held, so calls never overlap, and a slow callback
    // holds up the other answers.
    if (stored) stored(list);
  };
  std::vector<std::thread> asks;
  // The resolver is copied into the lambda because `i` moves on; the rest is held by reference,
  // which the joins below keep valid.
  for (size_t i = 0; i < std::min(source.resolvers.size(), kListResolverLimit); ++i)
    asks.emplace_back([&, resolver = source.resolvers[i]] {
      auto client = makeHttpsClient(settings);
      const auto asked = client ? askResolver(*client, resolver, source.key.listName, deadline)
                                : Result<std::vector<std::string>>::failure("no HTTPS client");
      client.reset();
      // Ended by the race's end: nothing to tell. An answer that came is still taken.
      if (!asked && settings.cancel && settings.cancel->raised()) return;
      try {
        judge(resolver, asked);
      } catch (const std::exception& error) {  // a thread of its own: nothing may end the process
        log.listRecordIgnored(resolver, error.what());
      }
    });
  for (std::thread& ask : asks) ask.join();
}

void refreshListRecord(const ListSource& source, LauncherLog& log, GatewaySettings settings, const OneShotSignal& stop,
                       std::chrono::seconds interval) {
  if (source.resolvers.empty() || source.key.listName.empty()) return;
  const int64_t now = unixNow();
  // With the default interval of 86400 seconds, an ask 86399 seconds ago still holds this one off;
  // at 86400 it goes ahead.
  if (const auto last = lastAsked(source.key.dataDir, now); last && now - *last < interval.count()) return;
  // Noted before the answers come, so an ask that fails also counts, and an unreachable resolver
  // is not tried at every start.
  noteAsked(source.key.dataDir, now);
  settings.cancel = &stop;
  settings.overall = kRefreshTime;
  askListResolvers(source, log, settings, Clock::now() + kRefreshTime);
}

DoorSource listedDoors(const ListSource& source, LauncherLog& log) {
  if (source.resolvers.empty() || source.key.listName.empty()) return {};
  // The source is copied, but the log is held by reference and must outlive the returned function.
  return [source, &log](const GatewaySettings& settings, Clock::time_point deadline, const DoorJoiner& join) {
    noteAsked(source.key.dataDir, unixNow());
    askListResolvers(source, log, settings, deadline, [&](const GatewayList& list) {
      // Only a newly stored list gets here, so mirrors of a list already stored do not join this
      // way.
      if (list.gateways) join(*list.gateways);
    });
  };
}

}  // namespace kestrimora
