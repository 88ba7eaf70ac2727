#pragma once
// An installed launcher keeping itself current from a signed update feed: a
// check on an online start fetches the feed's manifest and its signature,
// verifies them against the built-in key, and downloads a newer release's
// installer into the data folder; at the launcher's end that installer, checked
// again, is started. The record of all this lives beside it (update_record.h).
#include <chrono>
#include <functional>
#include <string>

#include "base/one_shot_signal.h"
#include "base/result.h"
#include "services/launcher_log.h"
#include "update/update_record.h"

namespace kestrimora {

struct UpdateSettings {
  std::string feed;       // the manifest's https address; empty: this release has no feed
  std::string publicKey;  // the feed's key, an uncompressed P-256 point
  Version running;
  std::string dataDir;
  bool installedCopy = false;  // any other copy only reports an update
  std::chrono::seconds interval = std::chrono::hours(24);
  std::chrono::milliseconds manifestTime{20000};     // the manifest and its signature, redirects included
  std::chrono::milliseconds downloadTime{600000};    // the installer
  std::chrono::milliseconds responseHeaders{10000};  // per request
  std::string extraTrustedCa;                        // tests only, as for the gateway
};

// Where a verified installer waits, in the data folder.
std::string updateInstallerPath(const std::string& dataDir);
std::string updateRecordPath(const std::string& dataDir);

// At the start of a run: when the pending update is the running version, the
// log says it was installed and its installer goes.
void noteInstalledUpdate(const UpdateSettings& settings, LauncherLog& log);

// The check, at most once per interval; every outcome is one line in the log.
// Returns early, the download left unfinished, when `stop` is raised.
void checkForUpdate(const UpdateSettings& settings, LauncherLog& log, const OneShotSignal& stop);

// Starts the installer at `path` after checking it against `update` once more;
// the error says why it did not start.
using SetupStarter = std::function<Result<bool>(const std::string& path, const PendingUpdate& update)>;

// At the launcher's end, after every clean-up: starts the pending update's
// setup, up to kSetupAttemptLimit times for one version.
void applyPendingUpdate(const UpdateSettings& settings, LauncherLog& log, const SetupStarter& start);

}  // namespace kestrimora
