#include "site/last_visited.h"

#include "base/files.h"
#include "base/text.h"
#include "services/data_folder.h"
#include "site/site_url.h"
#include "site/this_machine.h"

namespace kestrimora {

namespace {

// The file holds one address and a line feed; room is left for white space that
// an editor may have added.
constexpr size_t kLastVisitedFileLimit = 2 * kMaxSiteURLLength;

}  // namespace

std::string lastURLFile() { return appDataFile(kLastVisitedFileName); }

std::string lastURL() {
  const auto content = readWholeFile(lastURLFile(), kLastVisitedFileLimit);
  if (content) {
    const std::string_view stored = trimSpace(*content);
    if (validSiteURL(stored) && !leadsToThisMachine(stored)) return std::string(stored);
  }
  return defaultSiteURL();
}

RepeatedFileRead storedLastURL() { return RepeatedFileRead(lastURLFile(), kLastVisitedFileLimit); }

void saveLastURL(const std::string& address) {
  RepeatedFileRead stored = storedLastURL();
  saveLastURL(address, stored);
}

void saveLastURL(const std::string& address, RepeatedFileRead& stored) {
  // What the rule judges is the trimmed address, and that is what is stored: the
  // padding could make a file too long to read back. The file is compared
  // first: the watcher finds the same address there poll after poll, and an
  // address already stored needs no judging.
  const std::string_view accepted = trimSpace(address);
  if (trimSpace(stored.read().value_or("")) == accepted) return;
  if (!validSiteURL(address) || leadsToThisMachine(accepted)) return;
  replaceFile(stored.path(), std::string(accepted) + "\n");
}

}  // namespace kestrimora
