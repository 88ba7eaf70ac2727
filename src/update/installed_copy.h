#pragma once
// The installed copy of the launcher (Windows): the one whose executable the
// uninstall entry names, which alone replaces itself with a newer release.
#include <string>

#include "base/result.h"
#include "update/update_record.h"

namespace kestrimora {

// Whether this process runs the executable of the per-user uninstall entry.
bool isInstalledCopy();

// Why no setup may start at this end of the launcher: it runs elevated, or
// Windows is shutting down; empty when one may.
std::string setupHold();

// Opens the installer at `path` so that nobody can change or replace it while
// it is held, checks its size and SHA-256 against `update` through that handle,
// and starts it silently and detached; the setup waits until this process has
// ended before it writes anything.
Result<bool> startVerifiedSetup(const std::string& path, const PendingUpdate& update);

}  // namespace kestrimora
