#pragma once
// Which door gave the last online start its target, so that a network that
// blocks the gateway every day costs one head start once, not at every start:
// the mirror that won is asked at once the next time, beside the gateway.
#include <optional>
#include <string>
#include <vector>

namespace kestrimora {

// The remembered mirror, when the data folder's record names exactly one of
// `mirrors` (the current list, as far as it is asked); anything else in the
// record (another address, a mirror no longer listed, a file that is no record)
// is passed over.
std::optional<std::string> rememberedDoor(const std::vector<std::string>& mirrors);

// After an online start: a mirror that won is remembered; the gateway winning
// forgets any; no winner leaves the record as it is.
void rememberDoor(const std::optional<std::string>& wonMirror, bool gatewayWon);

}  // namespace kestrimora
