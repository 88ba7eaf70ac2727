/*
 * Gathers the release's built-in values and the user's data folder into the settings that
 * requests, updates and list lookups run with.
 */
#include "launcher/system_update.h"

#include "base/encoding.h"
#include "services/data_folder.h"
#include "site/site_config.h"

namespace kestrimora {

GatewaySettings systemRequestSettings() {
  GatewaySettings settings;
  settings.extraTrustedCa = extraTrustedCaFile();
  settings.requestHelper = requestHelperBesideThisProgram();
  return settings;
}

UpdateSettings systemUpdateSettings() {
  UpdateSettings settings;
  settings.feed = updateFeedURL();
  // A key that does not decode, or a version that does not parse, becomes an empty value here
  // without an error.
  settings.publicKey = base64Decode(updateKeyBase64()).value_or("");
  settings.running = parseVersion(releaseVersion()).value_or(Version{});
  settings.dataDir = appDataDir();
  settings.extraTrustedCa = extraTrustedCaFile();
  settings.listName = listName();
  return settings;
}

ListSource systemListSource() { return {listResolvers(), gatewayListKey(systemUpdateSettings())}; }

}  // namespace kestrimora
