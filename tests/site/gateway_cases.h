#pragma once
// The gateway outcomes every HTTPS backend must give, as one table.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "base/files.h"
#include "base/text.h"
#include "site/gateway.h"
#include "support/loopback_server.h"
#include "support/pattern.h"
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
      {"/chain", "/site?from=chain",
       status + "200 redirects=3 final=https://gateway.kestrimora.test:\\d+/site\\?from=chain\n"},
      {"/plain", "",
       status +
           "200 redirects=0 final=https://gateway.kestrimora.test:\\d+/plain\\?_ks_gateway_refresh=[0-9a-f]{24}\n"},
      {"/to404", "", status + "404 redirects=1 final=https://gateway.kestrimora.test:\\d+/missing\n"},
      {"/to500", "", status + "500 redirects=1 final=https://gateway.kestrimora.test:\\d+/boom\n"},
      {"/to-http", "", failed + "insecure gateway redirect; opening nonce gateway\n"},
      // Nine redirects followed (/loop1 to /loop9), the tenth (to /loop10) refused.
      {"/loop", "",
       "fresh gateway probe failed: Get \"https://gateway.kestrimora.test:\\d+/loop10\": too many redirects; opening "
       "nonce "
       "gateway\n"},
      {"/to-upper-https", "/site", status + "200 redirects=1 final=https://gateway.kestrimora.test:\\d+/site\n"},
      {"/to-raw-brackets", "/site?f%5Ba%5D=1%7C2",
       status + "200 redirects=1 final=https://gateway.kestrimora.test:\\d+/site\\?f%5Ba%5D=1%7C2\n"},
      // The carriage return is written as an escape, never raw into the log.
      {"/to-carriage-return", "", failed + "failed to parse Location header \"/a\\\\rb\"; opening nonce gateway\n"},
      // Raw UTF-8 and spaces are escaped as a browser escapes them.
      {"/to-persian", "/site?q=%D8%AE%D8%A7%D9%86%D9%87%20%D8%AA%D8%A7%D8%B2%D9%87",
       status +
           "200 redirects=1 "
           "final=https://gateway.kestrimora.test:\\d+/site\\?q=%D8%AE%D8%A7%D9%86%D9%87%20%D8%AA%D8%A7%D8%B2%D9%87\n"},
      // The fragment stays in the address, never on the wire (see expectChainHops' callers).
      {"/to-fragment", "/site?x=1#part",
       status + "200 redirects=1 final=https://gateway.kestrimora.test:\\d+/site\\?x=1#part\n"},
      {"/to-localhost", "", ""},
      {"/to-planted", "", ""},
      {"/to-userinfo", "", ""},
      {"/to304", "/notmodified", status + "304 redirects=1 final=https://gateway.kestrimora.test:\\d+/notmodified\n"},
      {"/to-bare301", "/bare", status + "301 redirects=1 final=https://gateway.kestrimora.test:\\d+/bare\n"},
  };
}

// The requests of one "/chain" exchange (four hops): the cache headers and the
// user agent on every hop, the connection closed after each, cookies carried
// from hop to hop, and each redirect's Referer the address before it.
inline void expectChainHops(const std::vector<RecordedRequest>& hops, const std::string& origin) {
  ASSERT_EQ(hops.size(), 4u);
  for (const auto& r : hops) {
    EXPECT_EQ(r.header("Cache-Control"), "no-cache, no-store, max-age=0") << r.target;
    EXPECT_EQ(r.header("Pragma"), "no-cache");
    EXPECT_EQ(r.header("Expires"), "0");
    EXPECT_NE(r.header("User-Agent").find("Chrome/124.0.0.0 Safari/537.36"), std::string::npos);
    EXPECT_EQ(asciiLower(r.header("Connection")), "close");
    EXPECT_NE(r.header("Accept-Encoding").find("gzip"), std::string::npos);
  }
  EXPECT_TRUE(matchesWhole(hops[0].target, R"(/chain\?_ks_gateway_refresh=[0-9a-f]{24})"));
  EXPECT_EQ(hops[0].header("Referer"), "");
  for (size_t i = 1; i < hops.size(); ++i) EXPECT_EQ(hops[i].header("Referer"), origin + hops[i - 1].target) << i;
  EXPECT_NE(hops[1].header("Cookie").find("ks=hop1"), std::string::npos);
  EXPECT_NE(hops[2].header("Cookie").find("ks=hop1"), std::string::npos) << "the jar lasts the chain";
}

// A fragment is not part of what goes on the wire.
inline void expectNoFragmentSent(const std::vector<RecordedRequest>& requests) {
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests.back().target, "/site?x=1");
  for (const auto& r : requests) EXPECT_EQ(r.target.find('#'), std::string::npos) << r.target;
}

// One resolution with a log of its own: the target, and the log's text. The
// target is checked against `finalPath` ("" for the gateway's nonce address).
inline std::string resolveLogged(const std::string& origin, const std::string& gatewayPath,
                                 const std::string& finalPath, const GatewaySettings& settings,
                                 const std::vector<std::string>& mirrors = {}) {
  TempDir dir;
  LauncherLog log;
  log.open(dir.path());
  const std::string gateway = origin + gatewayPath;
  const std::string result = resolveGatewayFresh(log, gateway, settings, mirrors);
  log.close();
  if (finalPath.empty()) {
    EXPECT_TRUE(matchesWhole(result, quotedPattern(gateway) + "\\?_ks_gateway_refresh=[0-9a-f]{24}"))
        << gatewayPath << " gave " << result;
  } else {
    EXPECT_EQ(result, origin + finalPath) << gatewayPath;
  }
  return readWholeFile(dir.file("launcher.log")).value_or("");
}

// Runs each case against the gateway at `origin` ("https://gateway.kestrimora.test:<port>").
inline void runGatewayCases(const std::string& origin, const GatewaySettings& settings) {
  for (const GatewayCase& c : gatewayCases()) {
    const std::string text = resolveLogged(origin, c.path, c.finalPath, settings);
    if (c.logLine.empty())
      EXPECT_EQ(text, "") << c.path;
    else
      EXPECT_TRUE(matchesWhole(text, c.logLine)) << c.path << ": " << text;
  }
}

struct MirrorCase {
  std::string gatewayPath;
  std::vector<std::string> mirrorPaths;
  std::string finalPath;  // the address returned, or "" for the gateway's nonce address
  // Regexes each of which some line of the log must match, and how many lines it holds.
  std::vector<std::string> lines;
  size_t lineCount;
};

// The gateway's mirrors against the test gateway's paths: asked only when the
// gateway fails or keeps silent, the first to reach the site wins, and with
// none winning the gateway's own outcome stands, its line last.
inline std::vector<MirrorCase> mirrorCases() {
  const std::string mirror = "fresh gateway mirror https://gateway.kestrimora.test:\\d+";
  const std::string chainWon =
      " HTTP status=200 redirects=3 final=https://gateway.kestrimora.test:\\d+/site\\?from=chain\n";
  return {
      // A working gateway sends nothing to the mirrors.
      {"/chain", {"/to404"}, "/site?from=chain", {"^fresh gateway HTTP status=200 redirects=3 "}, 1},
      // A captive portal (a redirect to http), a block page (200 without a redirect).
      {"/to-http",
       {"/chain"},
       "/site?from=chain",
       {"^fresh gateway mirrors asked: the gateway failed: Get \"http://[^\"]+\": insecure gateway redirect\n",
        mirror + "/chain" + chainWon},
       2},
      {"/plain",
       {"/to404", "/chain"},
       "/site?from=chain",
       {"^fresh gateway mirrors asked: the gateway answered HTTP status=200 redirects=0\n",
        mirror + "/chain" + chainWon},
       0},
      // Silent past the head start: the mirrors are asked beside it, and the
      // one that wins ends the exchange still waiting.
      {"/stall",
       {"/chain"},
       "/site?from=chain",
       {"^fresh gateway mirrors asked: no answer from the gateway within 1500 ms\n", mirror + "/chain" + chainWon},
       2},
      // Nothing wins: every mirror's line, then the gateway's own, last.
      {"/to404",
       {"/to500", "/to-http"},
       "",
       {"^fresh gateway mirrors asked: the gateway answered HTTP status=404 redirects=1\n",
        mirror + "/to500 HTTP status=500 redirects=1 final=https://gateway.kestrimora.test:\\d+/boom\n",
        mirror + "/to-http probe failed: Get \"http://[^\"]+\": insecure gateway redirect\n",
        "fresh gateway HTTP status=404 redirects=1 final=https://gateway.kestrimora.test:\\d+/missing\n$"},
       4},
  };
}

// Runs each mirror case against the test gateway at `origin`.
inline void runMirrorCases(const std::string& origin, const GatewaySettings& settings) {
  for (const MirrorCase& c : mirrorCases()) {
    std::vector<std::string> mirrors;
    for (const std::string& path : c.mirrorPaths) mirrors.push_back(origin + path);
    const std::string text = resolveLogged(origin, c.gatewayPath, c.finalPath, settings, mirrors);
    for (const std::string& line : c.lines) {
      EXPECT_TRUE(containsMatch(text, line)) << c.gatewayPath << ": " << text;
    }
    if (c.lineCount > 0) {
      EXPECT_EQ(static_cast<size_t>(std::count(text.begin(), text.end(), '\n')), c.lineCount) << text;
    }
  }
}

// A request that waits for headers or for more of its body ends within a few
// tens of milliseconds of a cancel; a body that stops coming is given up by the
// stall rule, and one that its reader refuses at once; each long before the
// deadline, the body's pieces handed over as they came. `settings` give the
// request ample times.
inline void runInterruptionCases(const std::string& origin, const GatewaySettings& settings) {
  struct Case {
    const char* name;
    std::string path;
    bool cancel;
    bool refuse;
    RequestErrorKind kind;
  };
  const Case cases[] = {
      {"cancelled while waiting for headers", "/stall", true, false, RequestErrorKind::Cancelled},
      {"cancelled while the body stalls", "/stall-body", true, false, RequestErrorKind::Cancelled},
      {"a body that stalls", "/stall-body", false, false, RequestErrorKind::Stalled},
      {"a body that its reader refuses", "/stall-body", false, true, RequestErrorKind::ResponseRefused},
  };
  constexpr size_t kSentBeforeTheStall = 65536;  // of "/stall-body"'s answer, its headers included
  for (const Case& c : cases) {
    OneShotSignal cancel;
    GatewaySettings withCase = settings;
    withCase.cancel = &cancel;
    if (!c.cancel) withCase.stall = {std::chrono::milliseconds(500), std::chrono::seconds(60), 0};
    const auto client = makeHttpsClient(withCase);
    ASSERT_TRUE(client);
    std::thread canceller([&] {
      if (!c.cancel) return;
      std::this_thread::sleep_for(std::chrono::milliseconds(700));  // the request is under way
      cancel.raise();
    });
    size_t received = 0;
    const auto begin = std::chrono::steady_clock::now();
    const auto outcome = fetchHttps(*client, origin + c.path, begin + withCase.overall, [&](std::string_view piece) {
      received += piece.size();
      return !c.refuse;
    });
    const auto took = std::chrono::steady_clock::now() - begin;
    canceller.join();
    ASSERT_FALSE(outcome) << c.name;
    EXPECT_EQ(outcome.error().kind, c.kind) << c.name;
    EXPECT_LT(took, std::chrono::seconds(3)) << c.name;
    if (c.refuse) {
      EXPECT_GT(received, 0u) << c.name;
    } else if (c.path == "/stall-body") {
      EXPECT_TRUE(received > kSentBeforeTheStall - 1024 && received < kSentBeforeTheStall)
          << c.name << ": " << received;
    }
  }
}

}  // namespace kestrimora::testing
