#pragma once
// Tells quickly whether the machine is online: several TCP connections are tried
// at once, directly (no proxy), and the first that succeeds decides.
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace kestrimora {

inline constexpr std::chrono::milliseconds kProbeDialTimeout{1600};

class AnswerQueue;

// A host name's addresses, as text ("192.0.2.1", "2001:db8::1"); none when it
// has none. Blocks for as long as the system's resolver takes.
using NameLookup = std::function<std::vector<std::string>(const std::string& host)>;
std::vector<std::string> systemNameLookup(const std::string& host);

// The dials, started at construction, one "host:port" endpoint each; each dial,
// name resolution included, is bounded by `dialTimeout`, and every name is
// looked up at once, beside the others. Starting them early lets them overlap
// other work; nobody waits for a dial still running at the end.
class ConnectivityProbe {
 public:
  explicit ConnectivityProbe(const std::vector<std::string>& endpoints,
                             std::chrono::milliseconds dialTimeout = kProbeDialTimeout,
                             NameLookup lookup = systemNameLookup);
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
