/*
 * Both functions do nothing here; callers must accept a null watch.
 */
#include "launcher/termination.h"

namespace kestrimora {

void holdTerminationSignals() {}

std::unique_ptr<TerminationWatch> watchTermination(std::function<void()>) { return nullptr; }

}  // namespace kestrimora
