#include "update/self_update.h"

#include <variant>

#include "base/append_file.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/paths.h"
#include "services/stable_names.h"
#include "site/gateway.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

using Clock = std::chrono::steady_clock;

constexpr size_t kSignatureLimit = 1024;

// Why a step failed: the request's own error, or the check's words.
using Failure = std::variant<RequestError, std::string>;

void logFailure(LauncherLog& log, const Failure& failure) {
  std::visit([&](const auto& why) { log.updateFailed(why); }, failure);
}

int64_t unixNow() {
  return std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count();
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
                                        size_t limit, const OneShotSignal& stop) {
  std::string body;
  bool tooLarge = false;
  auto failure = fetch(client, url, deadline, [&](std::string_view piece) {
    tooLarge = body.size() + piece.size() > limit;
    if (stop.raised() || tooLarge) return false;
    body.append(piece);
    return true;
  });
  if (tooLarge) failure = url + " is larger than " + std::to_string(limit) + " bytes";
  if (failure) return Result<std::string, Failure>::failure(*failure);
  return Result<std::string, Failure>::success(body);
}

bool sameFileContent(const std::string& path, const PendingUpdate& update);

// The verified installer of `manifest`, downloaded to its place; what went
// wrong otherwise (a refusal is logged here, a failure returned).
std::optional<Failure> download(const UpdateSettings& settings, LauncherLog& log, const Manifest& manifest,
                                const std::string& address, const OneShotSignal& stop, bool& refused) {
  const std::string target = updateInstallerPath(settings.dataDir);
  const std::string part = target + ".part";
  removeFile(part);
  auto file = AppendFile::open(part);
  if (!file) return Failure("cannot write " + part);
  GatewaySettings transfer{settings.downloadTime, settings.responseHeaders, settings.extraTrustedCa};
  const auto client = makeHttpsClient(transfer);
  if (!client) return Failure("no HTTPS client");
  Sha256 hash;
  uint64_t received = 0;
  bool tooLarge = false, unwritten = false;
  const auto failure = fetch(*client, address, Clock::now() + settings.downloadTime, [&](std::string_view piece) {
    received += piece.size();
    tooLarge = received > manifest.size;
    unwritten = !tooLarge && !file->write(piece);
    if (stop.raised() || tooLarge || unwritten) return false;
    hash.add(piece);
    return true;
  });
  file.reset();  // closed before it is renamed or removed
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
  if (hexLower(hash.finish()) != manifest.sha256) {
    refused = true;
    log.updateRefused("the installer's SHA-256 differs from the manifest's");
    return discard(std::nullopt);
  }
  if (!renameReplacing(part, target)) return discard(Failure("cannot store " + target));
  return std::nullopt;
}

void check(const UpdateSettings& settings, LauncherLog& log, const OneShotSignal& stop) {
  const std::string recordPath = updateRecordPath(settings.dataDir);
  UpdateRecord record = loadUpdateRecord(recordPath);
  const int64_t now = unixNow();
  if (record.lastCheck && *record.lastCheck <= now && now - *record.lastCheck < settings.interval.count()) return;
  // Counted before the request, so that a run that ends during it still waits its turn.
  record.lastCheck = now;
  saveUpdateRecord(recordPath, record);

  const GatewaySettings manifestSettings{settings.manifestTime, settings.responseHeaders, settings.extraTrustedCa};
  const auto client = makeHttpsClient(manifestSettings);
  if (!client) return log.updateFailed("no HTTPS client");
  const auto deadline = Clock::now() + settings.manifestTime;
  const auto bytes = fetchSmall(*client, settings.feed, deadline, kManifestSizeLimit, stop);
  if (stop.raised()) return;
  if (!bytes) return logFailure(log, bytes.error());
  const auto signature = fetchSmall(*client, settings.feed + ".sig", deadline, kSignatureLimit, stop);
  if (stop.raised()) return;
  if (!signature) return logFailure(log, signature.error());

  const auto manifest = readSignedManifest(bytes.value(), signature.value(), settings.publicKey);
  if (!manifest) return log.updateRefused(manifest.error());
  const Manifest& offered = manifest.value();
  if (offered.product == kProductName && offered.version == settings.running)
    return log.updateNone(settings.running.text());
  if (const auto refusal = refusalOf(offered, settings.running)) return log.updateRefused(*refusal);
  if (record.givenUp == offered.version)
    return log.updateRefused("its setup did not install it " + std::to_string(kSetupAttemptLimit) + " times");
  if (!settings.installedCopy) return log.updateAvailable(offered.version.text());

  if (record.pending && record.pending->version == offered.version && record.pending->sha256 == offered.sha256 &&
      sameFileContent(updateInstallerPath(settings.dataDir), *record.pending))
    return log.updateVerified(offered.version.text());
  const auto address = installerAddress(settings.feed, offered.installer);
  if (!address) return log.updateRefused("the installer is neither a file name nor an https address");
  bool refused = false;
  const auto failure = download(settings, log, offered, *address, stop, refused);
  if (stop.raised() || refused) return;
  if (failure) return logFailure(log, *failure);
  record.pending = PendingUpdate{offered.version, settings.running, offered.size, offered.sha256, 0};
  if (!saveUpdateRecord(recordPath, record)) return log.updateFailed("cannot write " + recordPath);
  log.updateVerified(offered.version.text());
}

// Whether the file holds the update's bytes: its size and SHA-256.
bool sameFileContent(const std::string& path, const PendingUpdate& update) {
  const auto bytes = readWholeFile(path, kInstallerSizeLimit);
  if (!bytes || bytes->size() != update.size) return false;
  Sha256 hash;
  hash.add(*bytes);
  return hexLower(hash.finish()) == update.sha256;
}

}  // namespace

std::string updateInstallerPath(const std::string& dataDir) { return joinPath(dataDir, kUpdateInstallerFileName); }
std::string updateRecordPath(const std::string& dataDir) { return joinPath(dataDir, kUpdateRecordFileName); }

void noteInstalledUpdate(const UpdateSettings& settings, LauncherLog& log) {
  if (settings.feed.empty()) return;
  const std::string recordPath = updateRecordPath(settings.dataDir);
  UpdateRecord record = loadUpdateRecord(recordPath);
  if (!record.pending || record.pending->version > settings.running) return;
  // This version, or a newer one installed some other way: the installer is done with.
  if (record.pending->version == settings.running)
    log.updateInstalled(record.pending->from.text(), settings.running.text());
  record.pending.reset();
  removeFile(updateInstallerPath(settings.dataDir));
  saveUpdateRecord(recordPath, record);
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
  const std::string installer = updateInstallerPath(settings.dataDir);
  if (update.attempts >= kSetupAttemptLimit) {
    log.updateGivenUp(update.version.text(), update.attempts);
    record.givenUp = update.version;
    record.pending.reset();
    removeFile(installer);
    saveUpdateRecord(recordPath, record);
    return;
  }
  // Counted before the start: a setup that never reports back still uses up an attempt.
  ++update.attempts;
  if (!saveUpdateRecord(recordPath, record)) return log.updateFailed("cannot write " + recordPath);
  const auto started = start(installer, update);
  if (!started) return log.updateFailed(started.error());
  log.updateStarted(update.version.text(), update.attempts, kSetupAttemptLimit);
}

}  // namespace kestrimora
