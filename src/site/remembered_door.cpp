/*
 * Keeps one mirror address in a data-folder file, replaced or removed after a start, and hands it
 * back only while the caller's list still holds it.
 */
#include "site/remembered_door.h"

#include <algorithm>

#include "base/files.h"
#include "base/text.h"
#include "services/data_folder.h"
#include "site/gateway.h"

namespace kestrimora {
namespace {

// One address and a line feed.
constexpr size_t kRecordLimit = 4096;

std::string recordPath() { return appDataFile(kGatewayDoorFileName); }

}  // namespace

std::optional<std::string> rememberedDoor(const std::vector<std::string>& mirrors) {
  const auto content = readWholeFile(recordPath(), kRecordLimit);
  if (!content) return std::nullopt;
  const std::string_view door = trimSpace(*content);
  // Mirrors past the first kMaxGatewayMirrors count as unlisted; the min keeps the end iterator
  // inside a shorter list.
  const auto asked = mirrors.begin() + static_cast<long>(std::min(mirrors.size(), kMaxGatewayMirrors));
  if (std::find(mirrors.begin(), asked, door) == asked) return std::nullopt;
  return std::string(door);
}

void rememberDoor(const std::optional<std::string>& wonMirror, bool gatewayWon) {
  if (wonMirror) {
    // Reading back against a list of just the winner shows whether the record already names it,
    // which spares a rewrite.
    if (rememberedDoor({*wonMirror}) != wonMirror) replaceFile(recordPath(), *wonMirror + "\n");
  } else if (gatewayWon) {
    removeFile(recordPath());
  }
}

}  // namespace kestrimora
