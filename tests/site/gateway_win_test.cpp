// The gateway resolution over WinHTTP, against the native loopback gateway helper
// (started by ctest); its test CA is trusted inside the throwaway Wine prefix only.
#include <gtest/gtest.h>

#include <sstream>
#include <thread>

#include "base/environment.h"
#include "base/files.h"
#include "base/paths.h"
#include "site/gateway_cases.h"
#include "support/test_gateway_win.h"
#include "support/unopened_log.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

GatewaySettings withTimes(std::chrono::milliseconds overall, std::chrono::milliseconds headers) {
  GatewaySettings settings;
  settings.overall = overall;
  settings.responseHeaders = headers;
  return settings;
}

class WinGateway : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = testing::testGatewayDir();
    if (dir_.empty()) GTEST_SKIP() << "run through ctest, which starts the gateway helper";
    std::istringstream(readWholeFile(joinPath(dir_, "gateway.info")).value_or("")) >> port_ >> untrusted_ >> proxy_;
    ASSERT_NE(port_, 0);
    ASSERT_TRUE(testing::trustTestGatewayCa(dir_));
  }
  std::string origin() const { return "https://gateway.kestrimora.test:" + std::to_string(port_); }

  std::string dir_;
  int port_ = 0, untrusted_ = 0, proxy_ = 0;
  ScopedEnv noProxy_{"HTTPS_PROXY", std::nullopt};
};

TEST_F(WinGateway, OutcomeTable) { testing::runGatewayCases(origin(), {}); }

TEST_F(WinGateway, MirrorTable) { testing::runMirrorCases(origin(), {}); }

// The helper writes down what the gateway received: WinHTTP must send what
// libcurl sends.
TEST_F(WinGateway, EveryHopCarriesTheHeadersCookiesAndReferer) {
  const auto seen = [&] {
    return testing::requestsFromLines(readWholeFile(joinPath(dir_, "requests.txt")).value_or(""));
  };
  const size_t before = seen().size();
  EXPECT_EQ(resolveGatewayFresh(testing::unopenedLog(), origin() + "/chain"), origin() + "/site?from=chain");
  const auto all = seen();
  testing::expectChainHops({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, origin());
  resolveGatewayFresh(testing::unopenedLog(), origin() + "/to-fragment");
  testing::expectNoFragmentSent(seen());
}

TEST_F(WinGateway, UntrustedCertificateAndProxy) {
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  const std::string gateway = "https://localhost:" + std::to_string(untrusted_) + "/plain";
  EXPECT_EQ(resolveGatewayFresh(log, gateway).rfind(gateway + "?_ks_gateway_refresh=", 0), 0u);
  log.close();
  EXPECT_EQ(readWholeFile(logDir.file("launcher.log"))->rfind("fresh gateway probe failed: Get \"" + gateway, 0), 0u);

  ScopedEnv proxy("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy_));
  EXPECT_EQ(resolveGatewayFresh(testing::unopenedLog(), origin() + "/chain"), origin() + "/site?from=chain");
}

TEST_F(WinGateway, TimeOutsBoundTheWait) {
  auto begin = std::chrono::steady_clock::now();
  resolveGatewayFresh(testing::unopenedLog(), origin() + "/stall",
                      withTimes(std::chrono::seconds(9), std::chrono::milliseconds(300)));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(4000));
  begin = std::chrono::steady_clock::now();
  resolveGatewayFresh(testing::unopenedLog(), origin() + "/slow",
                      withTimes(std::chrono::milliseconds(600), std::chrono::seconds(5)));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::milliseconds(2000));
}

TEST_F(WinGateway, ACancelAStallOrARefusedBodyEndsTheRequestAtOnce) {
  testing::runInterruptionCases(origin(), withTimes(std::chrono::seconds(60), std::chrono::seconds(30)));
}

}  // namespace
}  // namespace kestrimora
