#pragma once
// The loopback HTTP server that shows the intro page and hands the browser on to
// the target. A random token known only to the launcher and the page it served
// guards the page routes; the media routes are open.
#include <chrono>
#include <functional>
#include <string>
#include <string_view>

#include "base/result.h"
#include "intro/content_serving.h"
#include "intro/http_reply.h"
#include "services/launcher_log.h"

namespace kestrimora {

inline constexpr std::chrono::seconds kReadHeaderTimeout{5};

struct IntroServer {
  std::string url;              // http://127.0.0.1:<port>/intro?token=<token>
  std::function<void()> close;  // closes the listener and every connection at once
};

// State fixed when the server is made; the handlers only read it.
struct IntroRoutes {
  std::string token;
  std::string target;
  LogPtr log;
};

// Answers one request: `target` is the request target as sent, `request` its
// method and conditional headers.
HttpReply handleIntroRequest(const IntroRoutes& routes, std::string_view target, const ContentRequest& request);

// Starts the server on a free port of 127.0.0.1; it listens when this returns.
Result<IntroServer> serveApp(const LogPtr& log, const std::string& target);

}  // namespace kestrimora
