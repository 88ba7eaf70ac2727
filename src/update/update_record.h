#pragma once
// What the launcher remembers of its updates, in the data folder: when it last
// asked the feed, the verified installer that waits for the launcher's end,
// and a release it gave up on.
#include <cstdint>
#include <optional>
#include <string>

#include "update/manifest.h"

namespace kestrimora {

inline constexpr int kSetupAttemptLimit = 3;

struct PendingUpdate {
  Version version;
  Version from;  // the version that downloaded it
  uint64_t size = 0;
  std::string sha256;  // lower-case hex
  int attempts = 0;    // setups started so far
};

struct UpdateRecord {
  std::optional<int64_t> lastCheck;  // seconds since the Unix epoch
  std::optional<PendingUpdate> pending;
  std::optional<Version> givenUp;  // its setup failed kSetupAttemptLimit times
};

// A missing, unreadable or malformed record reads as empty: the worst outcome
// is one more check.
UpdateRecord loadUpdateRecord(const std::string& path);
bool saveUpdateRecord(const std::string& path, const UpdateRecord& record);

}  // namespace kestrimora
