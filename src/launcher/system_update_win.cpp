#include "launcher/system_update.h"
#include "site/site_config.h"
#include "update/installed_copy.h"

namespace kestrimora {
namespace {

class FeedUpdates final : public UpdateSeam {
 public:
  bool enabled() override { return !feed_.empty() || !source_.resolvers.empty(); }
  void noteInstalledUpdate(LauncherLog& log) override { kestrimora::noteInstalledUpdate(settings(false), log); }
  std::optional<std::vector<std::string>> gatewayMirrors(LauncherLog& log) override {
    return signedGatewayMirrors(settings(false), log);
  }
  DoorSource listDoors(LauncherLog& log) override { return listedDoors(source_, log); }
  void check(LauncherLog& log, const OneShotSignal& stop) override {
    checkForUpdate(settings(true), log, stop);
    refreshListRecord(source_, log, systemRequestSettings(), stop);
  }
  void applyPending(LauncherLog& log) override {
    UpdateSettings atEnd = settings(true);
    atEnd.setupHeldBy = setupHold();
    applyPendingUpdate(atEnd, log, startVerifiedSetup);
  }

 private:
  // The sequence calls the steps only for a release with a feed. Whether this
  // copy is the installed one is asked by the steps that act on it, not at the start.
  UpdateSettings settings(bool askInstalled) const {
    UpdateSettings settings = systemUpdateSettings();
    settings.installedCopy = askInstalled && isInstalledCopy();
    return settings;
  }
  const std::string feed_ = updateFeedURL();
  const ListSource source_ = systemListSource();
};

}  // namespace

std::unique_ptr<UpdateSeam> makeSystemUpdate() { return std::make_unique<FeedUpdates>(); }

}  // namespace kestrimora
