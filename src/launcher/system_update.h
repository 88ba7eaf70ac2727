#pragma once
// The system's update seam: on Windows the installed copy keeps itself current
// from the feed built into the release; Linux packages are updated by their
// package manager, and the launcher leaves them to it. On both, the site
// owner's signed list is kept current from the list record's resolvers.
#include <memory>

#include "launcher/launch_seams.h"
#include "site/gateway.h"
#include "update/list_record.h"
#include "update/self_update.h"

namespace kestrimora {

std::unique_ptr<UpdateSeam> makeSystemUpdate();

// The settings that every request of this release's own is made with: the
// request helper beside it, and a loopback build's test CA.
GatewaySettings systemRequestSettings();

// The built-in feed, key and list name, and this user's data folder.
UpdateSettings systemUpdateSettings();

// The built-in resolvers, asked for the built-in list name.
ListSource systemListSource();

}  // namespace kestrimora
