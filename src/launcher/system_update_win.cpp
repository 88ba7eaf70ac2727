#include <string_view>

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
  bool enabled() override { return !std::string_view(updateFeedURL()).empty(); }
  void noteInstalledUpdate(LauncherLog& log) override { kestrimora::noteInstalledUpdate(settings(), log); }
  void check(LauncherLog& log, const OneShotSignal& stop) override { checkForUpdate(settings(), log, stop); }
  void applyPending(LauncherLog& log) override { applyPendingUpdate(settings(), log, startVerifiedSetup); }

 private:
  // Read when first needed: a release without a feed looks at nothing else.
  const UpdateSettings& settings() {
    if (!settings_) {
      settings_.emplace();
      settings_->feed = updateFeedURL();
      if (!settings_->feed.empty()) {
        settings_->publicKey = base64Decode(updateKeyBase64()).value_or("");
        settings_->running = parseVersion(kReleaseVersion).value_or(Version{});
        settings_->dataDir = appDataDir();
        settings_->installedCopy = isInstalledCopy();
        settings_->extraTrustedCa = extraTrustedCaFile();
      }
    }
    return *settings_;
  }
  std::optional<UpdateSettings> settings_;
};

}  // namespace

std::unique_ptr<UpdateSeam> makeSystemUpdate() { return std::make_unique<FeedUpdates>(); }

}  // namespace kestrimora
