#pragma once
// The launcher's only driver: from the instance lock to the browser's end.
#include "launcher/launch_seams.h"

namespace kestrimora {

// Runs the whole launch; every way out returns normally (exit status 0).
void runLaunchSequence(const LaunchSeams& seams);

// The launch with the system's own subsystems.
void runLaunchSequence();

}  // namespace kestrimora
