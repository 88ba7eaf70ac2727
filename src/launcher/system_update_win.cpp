#include "base/encoding.h"
#include "launcher/system_update.h"
#include "services/data_folder.h"
#include "site/site_config.h"
#include "update/installed_copy.h"
#include "update/self_update.h"

namespace kestrimora {
namespace {

class FeedUpdates final : public UpdateSeam {
 public:
  bool enabled() override { return !feed_.empty(); }
  void noteInstalledUpdate(LauncherLog& log) override { kestrimora::noteInstalledUpdate(settings(false), log); }
  std::optional<std::vector<std::string>> gatewayMirrors(LauncherLog& log) override {
    return signedGatewayMirrors(settings(false), log);
  }
  void check(LauncherLog& log, const OneShotSignal& stop) override { checkForUpdate(settings(true), log, stop); }
  void applyPending(LauncherLog& log) override {
    UpdateSettings atEnd = settings(true);
    atEnd.setupHeldBy = setupHold();
    applyPendingUpdate(atEnd, log, startVerifiedSetup);
  }

 private:
  // The sequence calls the steps only for a release with a feed. Whether this
  // copy is the installed one is asked by the steps that act on it, not at the start.
  UpdateSettings settings(bool askInstalled) const {
    UpdateSettings settings;
    settings.feed = feed_;
    settings.publicKey = base64Decode(updateKeyBase64()).value_or("");
    settings.running = parseVersion(releaseVersion()).value_or(Version{});
    settings.dataDir = appDataDir();
    settings.installedCopy = askInstalled && isInstalledCopy();
    settings.extraTrustedCa = extraTrustedCaFile();
    return settings;
  }
  const std::string feed_ = updateFeedURL();
};

}  // namespace

std::unique_ptr<UpdateSeam> makeSystemUpdate() { return std::make_unique<FeedUpdates>(); }

}  // namespace kestrimora
