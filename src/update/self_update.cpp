#include "update/self_update.h"

#include <algorithm>
#include <charconv>
#include <variant>

#include "base/append_file.h"
#include "base/clock.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/paths.h"
#include "services/stable_names.h"
#include "site/gateway.h"
#include "update/gateway_list.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSignatureLimit = 1024;
constexpr int64_t kDay = 24 * 3600;
// The setup's exit code when another copy of the launcher runs.
constexpr int kSetupRefusedWhileRunning = 3;

// Why a step failed: the request's own error, or the check's words.
using Failure = std::variant<RequestError, std::string>;

void logFailure(LauncherLog& log, const Failure& failure) {
  std::visit([&](const auto& why) { log.updateFailed(why); }, failure);
}

std::string signaturePath(const std::string& manifestPath) { return manifestPath + ".sig"; }

// Every transfer of the update: its deadline, the stall rule, and `stop`,
// which ends it at once.
GatewaySettings transferSettings(const UpdateSettings& settings, std::chrono::milliseconds overall,
                                 const OneShotSignal& stop) {
  GatewaySettings transfer;
  transfer.overall = overall;
  transfer.responseHeaders = settings.responseHeaders;
  transfer.extraTrustedCa = settings.extraTrustedCa;
  transfer.stall = settings.stall;
  transfer.cancel = &stop;
  return transfer;
}

// Fetches `url` into `sink`; a failure names the request's error, or the
// status of an answer other than 200.
std::optional<Failure> fetch(HttpsClient& client, const std::string& url, Clock::time_point deadline,
                             const BodySink& sink) {
  const auto status = fetchHttps(client, url, deadline, sink);
  if (!status) return Failure(status.error());
  if (status.value() != 200) return Failure(url + " answered HTTP " + std::to_string(status.value()));
  return std::nullopt;
}

// The body of a 200 answer of at most `limit` bytes.
Result<std::string, Failure> fetchSmall(HttpsClient& client, const std::string& url, Clock::time_point deadline,
                                        size_t limit) {
  std::string body;
  bool tooLarge = false;
  auto failure = fetch(client, url, deadline, [&](std::string_view piece) {
    tooLarge = body.size() + piece.size() > limit;
    if (tooLarge) return false;
    body.append(piece);
    return true;
  });
  if (tooLarge) failure = url + " is larger than " + std::to_string(limit) + " bytes";
  if (failure) return Result<std::string, Failure>::failure(*failure);
  return Result<std::string, Failure>::success(body);
}

// Whether `moment` lies within `span` seconds before now; a time in the future
// or absurdly far back does not (and nothing overflows).
bool within(const std::optional<int64_t>& moment, int64_t now, int64_t span) {
  return moment && *moment <= now && *moment > now - span;
}

// Whether the file holds `size` bytes whose SHA-256 is `sha256`, read as a
// stream so that a large installer is never held whole.
bool fileHolds(const std::string& path, uint64_t size, const std::string& sha256) {
  Sha256 hash;
  uint64_t total = 0;
  const bool whole = readFileInPieces(path, kInstallerSizeLimit, [&](std::string_view piece) {
    total += piece.size();
    hash.add(piece);
    return true;
  });
  return whole && total == size && hexLower(hash.finish()) == sha256;
}

// A manifest as the feed sent it, with its signature, once both verified, and
// the address it came from.
struct FeedAnswer {
  Manifest manifest;
  std::string bytes, signature;
  std::string address;
};

// The current manifest at `address`; a failure or refusal is logged here.
std::optional<FeedAnswer> askFeedAt(const std::string& address, const UpdateSettings& settings, LauncherLog& log,
                                    const OneShotSignal& stop, int64_t now, uint64_t highestSerial) {
  const auto client = makeHttpsClient(transferSettings(settings, settings.manifestTime, stop));
  if (!client) {
    log.updateFailed("no HTTPS client");
    return std::nullopt;
  }
  const auto deadline = Clock::now() + settings.manifestTime;
  const auto bytes = fetchSmall(*client, address, deadline, kManifestSizeLimit);
  if (stop.raised()) return std::nullopt;
  if (!bytes) {
    logFailure(log, bytes.error());
    return std::nullopt;
  }
  const auto signature = fetchSmall(*client, signaturePath(address), deadline, kSignatureLimit);
  if (stop.raised()) return std::nullopt;
  if (!signature) {
    logFailure(log, signature.error());
    return std::nullopt;
  }
  const auto manifest = readSignedManifest(bytes.value(), signature.value(), settings.publicKey);
  if (!manifest) {
    log.updateRefused(manifest.error());
    return std::nullopt;
  }
  // Whichever address served it, it must be a manifest of the built-in feed.
  if (const auto stale = staleness(manifest.value(), settings.feed, now, highestSerial)) {
    log.updateRefused(*stale);
    return std::nullopt;
  }
  return FeedAnswer{manifest.value(), bytes.value(), signature.value(), address};
}

// The feed's current manifest: from the built-in address, or, when that gives
// none (a network that blocks it), from the further addresses of the stored list.
std::optional<FeedAnswer> askFeed(const UpdateSettings& settings, LauncherLog& log, const OneShotSignal& stop,
                                  int64_t now, uint64_t highestSerial) {
  std::vector<std::string> addresses{settings.feed};
  if (const auto list = storedGatewayList(gatewayListKey(settings)))
    for (const std::string& feed : list->feeds)
      if (std::find(addresses.begin(), addresses.end(), feed) == addresses.end()) addresses.push_back(feed);
  for (const std::string& address : addresses) {
    if (auto answer = askFeedAt(address, settings, log, stop, now, highestSerial)) return answer;
    if (stop.raised()) break;
  }
  return std::nullopt;
}

// The gateway list that a current manifest carries replaces the stored one,
// unless that one is newer.
void takeGatewayList(const UpdateSettings& settings, LauncherLog& log, const FeedAnswer& answer) {
  const auto list = readGatewayList(answer.bytes, answer.manifest.serial);
  if (!list) return log.gatewayListRefused(list.error());
  if (!list.value()) return;
  const GatewayList& taken = *list.value();
  if (storeGatewayList(gatewayListKey(settings), answer.bytes, answer.signature, taken))
    log.gatewayListStored(taken.serial, taken.gateways ? static_cast<int>(taken.gateways->size()) : -1,
                          static_cast<int>(taken.feeds.size()));
}

// The verified installer of `manifest`, downloaded to its place; what went
// wrong otherwise (a refusal is logged here, a failure returned).
std::optional<Failure> download(const UpdateSettings& settings, LauncherLog& log, const Manifest& manifest,
                                const std::string& address, const OneShotSignal& stop, bool& refused) {
  const std::string target = updateInstallerPath(settings.dataDir);
  const std::string part = target + ".part";
  // A leftover of an earlier run goes first; one that cannot go stops here,
  // so that only bytes of this download are ever checked.
  if (!removeFile(part) && pathKind(part) != PathKind::Missing) return Failure("cannot remove " + part);
  auto file = AppendFile::create(part);
  if (!file) return Failure("cannot write " + part);
  const auto client = makeHttpsClient(transferSettings(settings, settings.downloadTime, stop));
  if (!client) return Failure("no HTTPS client");
  uint64_t received = 0;
  bool tooLarge = false, unwritten = false;
  const auto failure = fetch(*client, address, Clock::now() + settings.downloadTime, [&](std::string_view piece) {
    received += piece.size();
    tooLarge = received > manifest.size;
    unwritten = !tooLarge && !file->write(piece);
    return !tooLarge && !unwritten;
  });
  file.reset();  // closed before it is checked, renamed or removed
  const auto discard = [&](auto outcome) {
    removeFile(part);
    return outcome;
  };
  if (unwritten) return discard(Failure("cannot write " + part));
  if (tooLarge || (!failure && received != manifest.size)) {
    refused = true;
    log.updateRefused("the installer's size differs from the manifest's " + std::to_string(manifest.size));
    return discard(std::nullopt);
  }
  if (failure) return discard(failure);
  // The stored file is what is checked, so that "verified" always means its bytes.
  if (!fileHolds(part, manifest.size, manifest.sha256)) {
    refused = true;
    log.updateRefused("the installer's SHA-256 differs from the manifest's");
    return discard(std::nullopt);
  }
  if (!renameReplacing(part, target)) return discard(Failure("cannot store " + target));
  return std::nullopt;
}

// The manifest and signature that vouch for the waiting installer, kept beside
// it for the check before its setup starts.
bool storeManifest(const std::string& dataDir, const FeedAnswer& answer) {
  const std::string path = updateManifestPath(dataDir);
  return replaceFile(path, answer.bytes) && replaceFile(signaturePath(path), answer.signature);
}

std::string setupResultPath(const std::string& dataDir) { return joinPath(dataDir, kUpdateSetupResultFileName); }

// The waiting installer and everything that vouches for it go.
void dropPending(const UpdateSettings& settings, UpdateRecord& record) {
  record.pending.reset();
  const std::string manifest = updateManifestPath(settings.dataDir);
  for (const std::string& path :
       {updateInstallerPath(settings.dataDir), manifest, signaturePath(manifest), setupResultPath(settings.dataDir)})
    removeFile(path);
  saveUpdateRecord(updateRecordPath(settings.dataDir), record);
}

// The exit code of the last setup started, as it left it, taken once: a setup
// that refused because another copy of the launcher ran did not try the
// installer, and gives its attempt back.
void takeSetupResult(const UpdateSettings& settings, LauncherLog& log, UpdateRecord& record) {
  const std::string path = setupResultPath(settings.dataDir);
  const auto text = readWholeFile(path, 16);
  if (!text) return;
  removeFile(path);
  int code = 0;
  const auto [end, error] = std::from_chars(text->data(), text->data() + text->size(), code);
  if (error != std::errc() || end != text->data() + text->size()) return;
  log.updateSetupEnded(record.pending->version.text(), code);
  if (code == kSetupRefusedWhileRunning && record.pending->attempts > 0) {
    --record.pending->attempts;
    saveUpdateRecord(updateRecordPath(settings.dataDir), record);
  }
}

void check(const UpdateSettings& settings, LauncherLog& log, const OneShotSignal& stop) {
  const std::string recordPath = updateRecordPath(settings.dataDir);
  UpdateRecord record = loadUpdateRecord(recordPath);
  const int64_t now = unixNow();
  if (within(record.lastCheck, now, settings.interval.count())) return;
  // Counted before the request, so that a run that ends during it still waits its turn.
  record.lastCheck = now;
  // An absurd time (a wrong clock, an edited record) counts from now.
  if (!record.lastValid || *record.lastValid > now || *record.lastValid < now - 3650 * kDay) record.lastValid = now;
  saveUpdateRecord(recordPath, record);

  const auto answer = askFeed(settings, log, stop, now, record.highestSerial);
  if (stop.raised()) return;
  if (!answer) {
    // Checks come once a day at most, so this line does too.
    if (*record.lastValid <= now - settings.silenceNoted.count())
      log.updateFeedSilent(static_cast<int>((now - *record.lastValid) / kDay));
    return;
  }
  const Manifest& offered = answer->manifest;
  record.lastValid = now;
  record.highestSerial = std::max(record.highestSerial, offered.serial);
  if (!saveUpdateRecord(recordPath, record)) return log.updateFailed("cannot write " + recordPath);
  takeGatewayList(settings, log, *answer);

  if (offered.product == kProductName && offered.version == settings.running)
    return log.updateNone(settings.running.text());
  if (const auto refusal = refusalOf(offered, settings.running)) return log.updateRefused(*refusal);
  if (record.pending && offered.version < record.pending->version)
    return log.updateRefused("version " + offered.version.text() + " is older than " + record.pending->version.text() +
                             ", which waits to be installed");
  if (record.givenUp == offered.version) {
    if (within(record.givenUpAt, now, kGivenUpFor))
      return log.updateRefused("its setup did not install it " + std::to_string(kSetupAttemptLimit) + " times");
    record.givenUp.reset();  // a week on, it is tried again
    record.givenUpAt.reset();
  }
  if (!settings.installedCopy) return log.updateAvailable(offered.version.text());

  const bool waiting = record.pending && record.pending->version == offered.version &&
                       record.pending->sha256 == offered.sha256 &&
                       fileHolds(updateInstallerPath(settings.dataDir), offered.size, offered.sha256);
  if (!waiting) {
    const auto address = installerAddress(answer->address, offered.installer);
    if (!address) return log.updateRefused("the installer is neither a file name nor an https address");
    bool refused = false;
    const auto failure = download(settings, log, offered, *address, stop, refused);
    if (stop.raised() || refused) return;
    if (failure) return logFailure(log, *failure);
    record.pending = PendingUpdate{offered.version, settings.running, offered.size, offered.sha256, 0};
  }
  if (!storeManifest(settings.dataDir, *answer) || !saveUpdateRecord(recordPath, record))
    return log.updateFailed("cannot write " + recordPath);
  log.updateVerified(offered.version.text());
}

// The pending update as its stored manifest vouches for it now: the manifest
// verifies with the built-in key, is still a current answer of this feed (not
// past its expiry, nor older than a manifest seen since), and offers this
// product's same newer version; its size and SHA-256, not the record's, are the
// ones the setup's bytes are held to.
Result<PendingUpdate> vouchedFor(const UpdateSettings& settings, const PendingUpdate& pending, uint64_t highestSerial) {
  const std::string path = updateManifestPath(settings.dataDir);
  const auto bytes = readWholeFile(path, kManifestSizeLimit);
  const auto signature = readWholeFile(signaturePath(path), kSignatureLimit);
  if (!bytes || !signature) return Result<PendingUpdate>::failure("its manifest is missing");
  const auto manifest = readSignedManifest(*bytes, *signature, settings.publicKey);
  if (!manifest) return Result<PendingUpdate>::failure(manifest.error());
  const Manifest& vouched = manifest.value();
  if (const auto stale = staleness(vouched, settings.feed, unixNow(), highestSerial))
    return Result<PendingUpdate>::failure(*stale);
  if (const auto refusal = refusalOf(vouched, settings.running)) return Result<PendingUpdate>::failure(*refusal);
  if (vouched.version != pending.version)
    return Result<PendingUpdate>::failure("the manifest offers " + vouched.version.text());
  PendingUpdate update = pending;
  update.size = vouched.size;
  update.sha256 = vouched.sha256;
  return Result<PendingUpdate>::success(update);
}

}  // namespace

std::string updateInstallerPath(const std::string& dataDir) { return joinPath(dataDir, kUpdateInstallerFileName); }
std::string updateManifestPath(const std::string& dataDir) { return joinPath(dataDir, kUpdateManifestFileName); }
std::string updateRecordPath(const std::string& dataDir) { return joinPath(dataDir, kUpdateRecordFileName); }

void noteInstalledUpdate(const UpdateSettings& settings, LauncherLog& log) {
  if (settings.feed.empty()) return;
  UpdateRecord record = loadUpdateRecord(updateRecordPath(settings.dataDir));
  if (!record.pending) return;
  if (record.pending->version > settings.running) return takeSetupResult(settings, log, record);
  // This version, or a newer one installed some other way: the installer is done with.
  if (record.pending->version == settings.running)
    log.updateInstalled(record.pending->from.text(), settings.running.text());
  dropPending(settings, record);
}

GatewayListKey gatewayListKey(const UpdateSettings& settings) {
  return {settings.dataDir, settings.publicKey, settings.feed, unixNow(), settings.listName};
}

std::optional<std::vector<std::string>> signedGatewayMirrors(const UpdateSettings& settings, LauncherLog& log) {
  if (settings.feed.empty() && settings.listName.empty()) return std::nullopt;
  std::string dropped;
  const auto list = storedGatewayList(gatewayListKey(settings), &dropped);
  if (!dropped.empty()) log.gatewayListDropped(dropped);
  if (!list) return std::nullopt;
  return list->gateways;
}

void checkForUpdate(const UpdateSettings& settings, LauncherLog& log, const OneShotSignal& stop) {
  if (settings.feed.empty()) return;
  try {
    check(settings, log, stop);
  } catch (const std::exception& error) {  // a background thread: nothing may end the process
    log.updateFailed(error.what());
  }
}

void applyPendingUpdate(const UpdateSettings& settings, LauncherLog& log, const SetupStarter& start) {
  if (settings.feed.empty() || !settings.installedCopy) return;
  const std::string recordPath = updateRecordPath(settings.dataDir);
  UpdateRecord record = loadUpdateRecord(recordPath);
  if (!record.pending || record.pending->version <= settings.running) return;
  PendingUpdate& update = *record.pending;
  const std::string version = update.version.text();
  if (update.attempts >= kSetupAttemptLimit) {
    log.updateGivenUp(version, update.attempts);
    record.givenUp = update.version;
    record.givenUpAt = unixNow();
    return dropPending(settings, record);
  }
  if (!settings.setupHeldBy.empty()) return log.updateHeld(version, settings.setupHeldBy);
  const auto vouched = vouchedFor(settings, update, record.highestSerial);
  if (!vouched) {
    log.updateRefused("the waiting installer: " + vouched.error());
    return dropPending(settings, record);
  }
  // Counted before the start: a setup that never reports back still uses up an attempt.
  ++update.attempts;
  if (!saveUpdateRecord(recordPath, record)) return log.updateFailed("cannot write " + recordPath);
  PendingUpdate checked = vouched.value();
  checked.attempts = update.attempts;
  const auto started = start(updateInstallerPath(settings.dataDir), checked);
  if (!started) return log.updateFailed(started.error());
  log.updateStarted(version, update.attempts, kSetupAttemptLimit);
}

}  // namespace kestrimora
