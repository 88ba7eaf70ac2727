#include "browser/browser_discovery.h"

namespace kestrimora {

Result<BrowserChoice> browserPath() {
  // Chrome wins even when another browser is the default.
  if (std::string chrome = lookupChrome(); !chrome.empty())
    return Result<BrowserChoice>::success({std::move(chrome), BrowserKind::Chromium, "Google Chrome"});
  return defaultBrowser();
}

}  // namespace kestrimora
