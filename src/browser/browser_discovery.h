#pragma once
// Choosing the browser: Google Chrome wherever it is installed, else the system's
// default browser.
#include <string>

#include "base/result.h"
#include "browser/browser_choice.h"

namespace kestrimora {

Result<BrowserChoice> browserPath();

// Platform: a Chrome executable, or empty text.
std::string lookupChrome();

// Platform: the default browser, or an error text.
Result<BrowserChoice> defaultBrowser();

}  // namespace kestrimora
