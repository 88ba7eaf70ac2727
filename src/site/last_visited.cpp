#include "site/last_visited.h"

#include "base/files.h"
#include "base/text.h"
#include "services/data_folder.h"
#include "site/site_url.h"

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
    if (validSiteURL(stored)) return std::string(stored);
  }
  return defaultSiteURL();
}

void saveLastURL(const std::string& address) {
  if (!validSiteURL(address)) return;
  // What the rule judged is the trimmed address, and that is what is stored: the
  // padding could make a file too long to read back.
  const std::string_view accepted = trimSpace(address);
  const std::string path = lastURLFile();
  if (trimSpace(readWholeFile(path, kLastVisitedFileLimit).value_or("")) == accepted) return;
  replaceFile(path, std::string(accepted) + "\n");
}

}  // namespace kestrimora
