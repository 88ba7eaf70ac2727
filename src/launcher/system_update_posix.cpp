#include "launcher/system_update.h"

namespace kestrimora {
namespace {

// The package manager updates the program; the site owner's signed list is
// kept here, from the list record's resolvers.
class PackageManagerUpdates final : public UpdateSeam {
 public:
  bool enabled() override { return !source_.resolvers.empty(); }
  void noteInstalledUpdate(LauncherLog&) override {}
  std::optional<std::vector<std::string>> gatewayMirrors(LauncherLog& log) override {
    return signedGatewayMirrors(systemUpdateSettings(), log);
  }
  DoorSource listDoors(LauncherLog& log) override { return listedDoors(source_, log); }
  void check(LauncherLog& log, const OneShotSignal& stop) override {
    refreshListRecord(source_, log, systemRequestSettings(), stop);
  }
  void applyPending(LauncherLog&) override {}

 private:
  const ListSource source_ = systemListSource();
};

}  // namespace

std::unique_ptr<UpdateSeam> makeSystemUpdate() { return std::make_unique<PackageManagerUpdates>(); }

}  // namespace kestrimora
