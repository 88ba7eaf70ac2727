#pragma once
// The system's update seam: on Windows the installed copy keeps itself current
// from the feed built into the release; Linux packages are updated by their
// package manager, and the launcher leaves them to it.
#include <memory>

#include "launcher/launch_seams.h"

namespace kestrimora {

std::unique_ptr<UpdateSeam> makeSystemUpdate();

}  // namespace kestrimora
