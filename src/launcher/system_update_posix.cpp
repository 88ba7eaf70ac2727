#include "launcher/system_update.h"

namespace kestrimora {
namespace {

class PackageManagerUpdates final : public UpdateSeam {
 public:
  bool enabled() override { return false; }
  void noteInstalledUpdate(LauncherLog&) override {}
  std::optional<std::vector<std::string>> gatewayMirrors(LauncherLog&) override { return std::nullopt; }
  void check(LauncherLog&, const OneShotSignal&) override {}
  void applyPending(LauncherLog&) override {}
};

}  // namespace

std::unique_ptr<UpdateSeam> makeSystemUpdate() { return std::make_unique<PackageManagerUpdates>(); }

}  // namespace kestrimora
