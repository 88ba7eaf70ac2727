#pragma once
// The gateway outcomes every HTTPS backend must give, as one table.
#include <gtest/gtest.h>

#include <regex>

#include "base/files.h"
#include "site/gateway.h"
#include "support/temp_dir.h"

namespace kestrimora::testing {

struct GatewayCase {
  std::string path;
  std::string finalPath;  // the address returned, or "" for the nonce gateway address
  std::string logLine;    // a regex for the whole log, "" for none
};

inline std::vector<GatewayCase> gatewayCases() {
  const std::string status = "fresh gateway HTTP status=";
  const std::string failed = "fresh gateway probe failed: .*";
  return {
      {"/chain", "/site?from=chain", status + "200 redirects=3 final=https://LOCALHOST:\\d+/site\\?from=chain\n"},
      {"/plain", "",
       status + "200 redirects=0 final=https://LOCALHOST:\\d+/plain\\?_ks_gateway_refresh=[0-9a-f]{24}\n"},
      {"/to404", "", status + "404 redirects=1 final=https://LOCALHOST:\\d+/missing\n"},
      {"/to500", "", status + "500 redirects=1 final=https://LOCALHOST:\\d+/boom\n"},
      {"/to-http", "", failed + "insecure gateway redirect; opening nonce gateway\n"},
      // Nine redirects followed (/loop1 to /loop9), the tenth (to /loop10) refused.
      {"/loop", "",
       "fresh gateway probe failed: Get \"https://LOCALHOST:\\d+/loop10\": too many redirects; opening nonce "
       "gateway\n"},
      {"/to-upper-https", "/site", status + "200 redirects=1 final=https://LOCALHOST:\\d+/site\n"},
      {"/to-raw-brackets", "/site?f%5Ba%5D=1%7C2",
       status + "200 redirects=1 final=https://LOCALHOST:\\d+/site\\?f%5Ba%5D=1%7C2\n"},
      // The carriage return is written as an escape, never raw into the log.
      {"/to-carriage-return", "", failed + "failed to parse Location header \"/a\\\\rb\"; opening nonce gateway\n"},
      {"/to-localhost", "", ""},
      {"/to-userinfo", "", ""},
      {"/to304", "/notmodified", status + "304 redirects=1 final=https://LOCALHOST:\\d+/notmodified\n"},
      {"/to-bare301", "/bare", status + "301 redirects=1 final=https://LOCALHOST:\\d+/bare\n"},
  };
}

// Runs each case against the gateway at `origin` ("https://LOCALHOST:<port>").
inline void runGatewayCases(const std::string& origin, const GatewaySettings& settings) {
  for (const GatewayCase& c : gatewayCases()) {
    TempDir dir;
    auto log = LauncherLog::open(dir.path());
    const std::string gateway = origin + c.path;
    const std::string result = resolveGatewayFresh(log, gateway, settings);
    log->close();
    if (c.finalPath.empty()) {
      EXPECT_TRUE(std::regex_match(result, std::regex(std::regex_replace(gateway, std::regex(R"([.?])"), "\\$&") +
                                                      "\\?_ks_gateway_refresh=[0-9a-f]{24}")))
          << c.path << " gave " << result;
    } else {
      EXPECT_EQ(result, origin + c.finalPath) << c.path;
    }
    const std::string text = readWholeFile(dir.file("launcher.log")).value_or("");
    if (c.logLine.empty())
      EXPECT_EQ(text, "") << c.path;
    else
      EXPECT_TRUE(std::regex_match(text, std::regex(c.logLine))) << c.path << ": " << text;
  }
}

}  // namespace kestrimora::testing
