#pragma once
// Tells quickly whether the machine is online: several TCP connections are tried
// at once, directly (no proxy), and the first that succeeds decides.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace kestrimora {

inline constexpr std::chrono::milliseconds kProbeDialTimeout{1600};

class AnswerQueue;

// The dials, started at construction, one "host:port" endpoint each; each dial,
// name resolution included, is bounded by `dialTimeout`. Starting them early lets
// them overlap other work; nobody waits for a dial still running at the end.
class ConnectivityProbe {
 public:
  explicit ConnectivityProbe(const std::vector<std::string>& endpoints,
                             std::chrono::milliseconds dialTimeout = kProbeDialTimeout);
  // True as soon as one endpoint accepted a connection; false after every one
  // has failed. Waits as long as that takes; the verdict is kept.
  bool online();

 private:
  std::shared_ptr<AnswerQueue> answers_;
  size_t pending_;  // dials whose answer has not been taken
  bool online_ = false;
};

inline bool internetAtLaunch(const std::vector<std::string>& endpoints,
                             std::chrono::milliseconds dialTimeout = kProbeDialTimeout) {
  return ConnectivityProbe(endpoints, dialTimeout).online();
}

}  // namespace kestrimora
