#pragma once
// What the launcher remembers of its updates, in the data folder: when it last
// asked the feed and last had a valid answer, the highest manifest serial seen,
// the verified installer that waits for the launcher's end, and a release it
// gave up on. The user can write this file: nothing here is trusted for what
// the setup's start depends on (the stored manifest is checked again).
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "update/manifest.h"

namespace kestrimora {

inline constexpr int kSetupAttemptLimit = 3;
// A release given up on is tried again after this long (seconds).
inline constexpr int64_t kGivenUpFor = 7 * 24 * 3600;

struct PendingUpdate {
  Version version;
  Version from;  // the version that downloaded it
  uint64_t size = 0;
  std::string sha256;  // lower-case hex
  int attempts = 0;    // setups started so far
  bool operator==(const PendingUpdate&) const = default;
};

struct UpdateRecord {
  std::optional<int64_t> lastCheck;  // seconds since the Unix epoch
  // The feed's last valid answer; before its first, the first check, from
  // which its silence is counted.
  std::optional<int64_t> lastValid;
  uint64_t highestSerial = 0;
  std::optional<PendingUpdate> pending;
  std::optional<Version> givenUp;  // its setup failed kSetupAttemptLimit times
  std::optional<int64_t> givenUpAt;
  bool operator==(const UpdateRecord&) const = default;
};

// A missing, unreadable or malformed record reads as empty: the worst outcome
// is one more check.
UpdateRecord loadUpdateRecord(const std::string& path);
bool saveUpdateRecord(const std::string& path, const UpdateRecord& record);

// The record's text, both ways; a malformed text, or a malformed field, reads
// as empty.
UpdateRecord decodeUpdateRecord(std::string_view text);
std::string encodeUpdateRecord(const UpdateRecord& record);

}  // namespace kestrimora
