// Any request target gets an answer, the page routes never answer without the
// token, and a redirect to the clean path leads to a path that is already clean.
#include <cstdlib>
#include <string>

#include "intro/intro_server.h"

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  static kestrimora::LauncherLog unopened;  // lines are dropped
  static const kestrimora::IntroServerState routes{
      .token = "0123456789abcdef0123456789abcdef01234567", .target = "https://site.example/", .log = unopened};
  const std::string target(reinterpret_cast<const char*>(data), size);
  const auto reply = kestrimora::handleIntroRequest(routes, target, {"GET", "bytes=0-1", {}, {}, {}});
  if (reply.status == 0) std::abort();
  const bool pageAnswer =
      reply.status == 204 || reply.status == 302 ||
      (reply.status == 200 && reply.header("Cache-Control") && *reply.header("Cache-Control") == "no-store");
  if (pageAnswer && target.find(routes.token) == std::string::npos && target.find('%') == std::string::npos)
    std::abort();
  if (reply.status == 301) {
    const std::string* location = reply.header("Location");
    if (!location || kestrimora::handleIntroRequest(routes, *location, {"GET", {}, {}, {}, {}}).status == 301)
      std::abort();
  }
  return 0;
}
