#include "launcher/system_update.h"

namespace kestrimora {
namespace {

class PackageManagerUpdates final : public UpdateSeam {
 public:
  bool enabled() override { return false; }
  void noteInstalledUpdate(LauncherLog&) override {}
  void check(LauncherLog&, const OneShotSignal&) override {}
  void applyPending(LauncherLog&) override {}
};

}  // namespace

std::unique_ptr<UpdateSeam> makeSystemUpdate() { return std::make_unique<PackageManagerUpdates>(); }

}  // namespace kestrimora
