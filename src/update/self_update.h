#pragma once
// An installed launcher keeping itself current from a signed update feed: a
// check on an online start fetches the feed's manifest and its signature,
// verifies them against the built-in key, and downloads a newer release's
// installer into the data folder; at the launcher's end that installer, checked
// again, is started. The record of all this lives beside it (update_record.h).
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/one_shot_signal.h"
#include "base/result.h"
#include "services/launcher_log.h"
#include "site/stall_watch.h"
#include "update/gateway_list.h"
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
  // A transfer given up as stalled: nothing for 30 s, or under about 2 KiB/s over a minute.
  StallLimits stall{std::chrono::seconds(30), std::chrono::seconds(60), 128 * 1024};
  std::chrono::seconds silenceNoted = std::chrono::hours(24 * 14);  // a feed with no valid answer for so long is logged
  std::string extraTrustedCa;                                       // tests only, as for the gateway
  std::string listName;  // the DNS name of the signed list's record; empty: the release asks for none
  // Why no setup may start at this end of the launcher (it runs elevated,
  // Windows is shutting down); empty when one may.
  std::string setupHeldBy;
};

// Where a verified installer waits, in the data folder, beside the signed
// manifest that vouches for it.
std::string updateInstallerPath(const std::string& dataDir);
std::string updateManifestPath(const std::string& dataDir);
std::string updateRecordPath(const std::string& dataDir);

// At the start of a run: when the pending update is the running version, the
// log says it was installed and its installer goes; otherwise the exit code
// that the last setup left is logged, and a setup that refused because another
// copy ran gives its attempt back.
void noteInstalledUpdate(const UpdateSettings& settings, LauncherLog& log);

// What the stored list is judged against: the key, the feed and the list name.
GatewayListKey gatewayListKey(const UpdateSettings& settings);

// The gateway's mirrors as the site owner's stored signed list names them,
// verified again now; nothing when no valid list (or none with mirrors) is
// stored, and the built-in mirrors stand. A stored list that fails is dropped
// and logged.
std::optional<std::vector<std::string>> signedGatewayMirrors(const UpdateSettings& settings, LauncherLog& log);

// The check, at most once per interval; every outcome is one line in the log.
// Returns within a few tens of milliseconds when `stop` is raised, the
// transfer under way ended and its partial file removed.
void checkForUpdate(const UpdateSettings& settings, LauncherLog& log, const OneShotSignal& stop);

// Starts the installer at `path` after checking it against `update` (whose
// size and SHA-256 come from the manifest verified just before) once more; the
// error says why it did not start.
using SetupStarter = std::function<Result<bool>(const std::string& path, const PendingUpdate& update)>;

// At the launcher's end, after every clean-up: starts the pending update's
// setup, up to kSetupAttemptLimit times for one version, once its stored
// manifest has verified again as a newer release of this product and feed.
void applyPendingUpdate(const UpdateSettings& settings, LauncherLog& log, const SetupStarter& start);

}  // namespace kestrimora
