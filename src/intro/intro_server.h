#pragma once
// The loopback HTTP server that shows the intro page and hands the browser on to
// the target. A random token known only to the launcher and the page it served
// guards the page routes; the media routes are open.
#include <atomic>
#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.h"
#include "intro/content_serving.h"
#include "intro/http_reply.h"
#include "services/launcher_log.h"

namespace kestrimora {

inline constexpr std::chrono::seconds kReadHeaderTimeout{5};
// An answer that makes no progress for this long is dropped with its connection.
inline constexpr std::chrono::seconds kWriteStallTimeout{10};
// The most connections served at once, well under the process's descriptors, so
// that a flood from another account never starves the watcher, log or state file.
inline constexpr size_t kMaxConnections = 64;

struct IntroServer {
  std::string url;              // http://127.0.0.1:<port>/intro?token=<token>
  std::function<void()> close;  // closes the listener and every connection at once
};

// Whoever has the intro address can repeat its routes at will; their lines
// are written once per run.
struct LinesWritten {
  std::atomic<bool> introCompleted{false};
  std::atomic<bool> siteOpened{false};
};

// What the launcher hears of the browser's walk through the intro, called on
// the server's threads for each request that takes that step.
struct IntroWalk {
  std::function<void()> siteOpened;  // the page went on to the site
};

// State fixed when the server is made; the handlers only read it, but for
// marking the lines written.
struct IntroServerState {
  std::string token;
  std::string target;
  LauncherLog& log;
  std::shared_ptr<LinesWritten> written = std::make_shared<LinesWritten>();
  IntroWalk walk;
};

// Answers one request: `target` is the request target as sent, `request` its
// method and conditional headers.
HttpReply handleIntroRequest(const IntroServerState& routes, std::string_view target, const ContentRequest& request);

// Starts the server on a free port of 127.0.0.1; it listens when this returns.
Result<IntroServer> serveApp(LauncherLog& log, const std::string& target, IntroWalk walk = {});

}  // namespace kestrimora
