#pragma once
// Tells quickly whether the machine is online: several TCP connections are tried
// at once, directly (no proxy), and the first that succeeds decides.
#include <chrono>
#include <string>
#include <vector>

namespace kestrimora {

inline constexpr std::chrono::milliseconds kProbeDialTimeout{1600};

// True as soon as one "host:port" endpoint accepts a connection; false after every
// one has failed. Each dial, name resolution included, is bounded by `dialTimeout`.
bool internetAtLaunch(const std::vector<std::string>& endpoints,
                      std::chrono::milliseconds dialTimeout = kProbeDialTimeout);

}  // namespace kestrimora
