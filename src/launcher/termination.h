#pragma once
// Requests from the system to end the launcher: SIGTERM, SIGINT and SIGHUP on
// Linux. Windows has none to hear: a GUI program without windows is ended
// outright, and the browser then closes itself when its debugging pipe goes.
#include <functional>
#include <memory>

namespace kestrimora {

class TerminationWatch {
 public:
  virtual ~TerminationWatch() = default;  // stops listening
};

// Holds the signals back for the calling thread and every thread it starts
// later, so that only the watch hears them; call first thing in main.
void holdTerminationSignals();

// Calls `onRequest` once, on a thread of its own, when a request comes; null
// where there is nothing to hear.
std::unique_ptr<TerminationWatch> watchTermination(std::function<void()> onRequest);

}  // namespace kestrimora
