// The gateway resolution over libcurl against a loopback HTTPS gateway, with the
// requests made in this process and in the request helper.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "site/environment_proxy.h"
#include "site/gateway_cases.h"
#include "support/gateway_scenarios.h"
#include "support/pattern.h"
#include "support/private_network.h"
#include "support/tls_gateway.h"
#include "support/unopened_log.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// The parameter: whether the requests go through the request helper.
class Gateway : public ::testing::TestWithParam<bool> {
 protected:
  static void SetUpTestSuite() {
    dir_ = new TempDir();
    if (!testing::enterPrivateNetwork(testing::kGatewayWorldHosts, dir_->path())) return;  // SetUp says why
    entered_ = true;
    certificates_ = new testing::TestCertificates(dir_->path());
    server_ =
        new testing::TlsServer(certificates_->serverCert, certificates_->serverKey,
                               [](const testing::RecordedRequest& r) { return testing::gatewayScenario(r, port_); });
    port_ = server_->port();
  }
  static void TearDownTestSuite() {
    delete server_;
    delete certificates_;
    delete dir_;
  }
  void SetUp() override {
    ASSERT_TRUE(entered_) << "a private network needs root";
    ASSERT_TRUE(certificates_->ok) << "openssl could not make the test certificates";
  }
  // The gateway's time-outs, the test CA trusted.
  GatewaySettings settings(std::chrono::milliseconds overall = 9000ms,
                           std::chrono::milliseconds headers = 5000ms) const {
    GatewaySettings settings;
    settings.overall = overall;
    settings.responseHeaders = headers;
    settings.extraTrustedCa = certificates_->caCert;
    if (GetParam()) settings.requestHelper = requestHelperBesideThisProgram();
    return settings;
  }
  // Not a spelling that the site-address rule refuses, so final addresses count.
  std::string origin() const { return "https://gateway.kestrimora.test:" + std::to_string(port_); }

  static inline bool entered_ = false;
  static inline TempDir* dir_ = nullptr;
  static inline testing::TestCertificates* certificates_ = nullptr;
  static inline testing::TlsServer* server_ = nullptr;
  static inline unsigned short port_ = 0;
  ScopedEnv noProxy_{"HTTPS_PROXY", std::nullopt};
  ScopedEnv noProxyLower_{"https_proxy", std::nullopt};
};

TEST_P(Gateway, OutcomeTable) { testing::runGatewayCases(origin(), settings()); }

TEST_P(Gateway, MirrorTable) { testing::runMirrorCases(origin(), settings()); }

TEST_P(Gateway, EveryHopCarriesTheHeadersCookiesAndReferer) {
  const size_t before = server_->requests().size();
  resolveGatewayFresh(testing::unopenedLog(), origin() + "/chain", settings());
  const auto all = server_->requests();
  testing::expectChainHops({all.begin() + static_cast<std::ptrdiff_t>(before), all.end()}, origin());
  resolveGatewayFresh(testing::unopenedLog(), origin() + "/to-fragment", settings());
  testing::expectNoFragmentSent(server_->requests());

  // Each call draws a nonce of its own.
  const std::string a = resolveGatewayFresh(testing::unopenedLog(), origin() + "/plain", settings());
  const std::string b = resolveGatewayFresh(testing::unopenedLog(), origin() + "/plain", settings());
  EXPECT_NE(a, b);
}

TEST_P(Gateway, TimeOutsBoundTheWait) {
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  auto begin = std::chrono::steady_clock::now();
  resolveGatewayFresh(log, origin() + "/stall", settings(9000ms, 300ms));
  // libcurl reports progress about once a second while nothing arrives; the
  // time-out is looked at more often than that.
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 800ms) << "the response-header time-out, on time";
  begin = std::chrono::steady_clock::now();
  resolveGatewayFresh(log, origin() + "/slow", settings(600ms, 5000ms));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2000ms) << "the overall time-out";
  log.close();
  const std::string text = readWholeFile(logDir.file("launcher.log")).value_or("");
  EXPECT_TRUE(testing::matchesWhole(text,
                                    "(fresh gateway probe failed: Get \"https://[^\"]+\": [^\n]+; opening "
                                    "nonce gateway\n){2}"))
      << text;
}

// The response-header time-out covers the whole header block of the final
// answer: neither a status line that comes at once nor an interim answer stops it.
TEST_P(Gateway, TheHeaderTimeOutCoversTheWholeHeaderBlock) {
  for (const char* path : {"/drip", "/continue"}) {
    const std::string gateway = origin() + path;
    const auto begin = std::chrono::steady_clock::now();
    const std::string result = resolveGatewayFresh(testing::unopenedLog(), gateway, settings(9000ms, 1000ms));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2500ms) << path;
    EXPECT_EQ(result.rfind(gateway + "?_ks_gateway_refresh=", 0), 0u) << path << " gave " << result;
  }
}

TEST_P(Gateway, AnUntrustedCertificateFails) {
  testing::TlsServer untrusted(certificates_->untrustedCert, certificates_->untrustedKey,
                               [](const testing::RecordedRequest&) { return HttpReply{}; });
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  const std::string gateway = "https://localhost:" + std::to_string(untrusted.port()) + "/plain";
  EXPECT_EQ(resolveGatewayFresh(log, gateway, settings()).rfind(gateway + "?_ks_gateway_refresh=", 0), 0u);
  log.close();
  EXPECT_EQ(readWholeFile(logDir.file("launcher.log"))->rfind("fresh gateway probe failed: Get \"" + gateway, 0), 0u);
}

TEST_P(Gateway, TheEnvironmentsProxyCarriesTheExchangeUnlessExempted) {
  testing::ConnectProxy proxy;
  ScopedEnv https("HTTPS_PROXY", "http://127.0.0.1:" + std::to_string(proxy.port()));
  {
    ScopedEnv none("NO_PROXY", std::nullopt);
    TempDir logDir;
    LauncherLog log;
    log.open(logDir.path());
    EXPECT_EQ(resolveGatewayFresh(log, origin() + "/chain", settings()),
              "https://gateway.kestrimora.test:" + std::to_string(port_) + "/site?from=chain");
    ASSERT_EQ(proxy.targets().size(), 4u) << readWholeFile(logDir.file("launcher.log")).value_or("");
    EXPECT_EQ(proxy.targets()[0], "gateway.kestrimora.test:" + std::to_string(port_));
  }
  ScopedEnv exempt("NO_PROXY", "example.org, gateway.kestrimora.test");
  EXPECT_EQ(environmentProxyFor(origin() + "/x"), "");
  EXPECT_EQ(environmentProxyFor("https://GATEWAY.kestrimora.test:1/x"), "") << "host names compare without case";
  EXPECT_EQ(environmentProxyFor("https://sub.example.org/"), "");
  EXPECT_NE(environmentProxyFor("https://site.example/"), "");
  resolveGatewayFresh(testing::unopenedLog(), origin() + "/chain", settings());
  EXPECT_EQ(proxy.targets().size(), 4u) << "no CONNECT for an exempted host";
}

TEST_P(Gateway, ACancelAStallOrARefusedBodyEndsTheRequestAtOnce) {
  testing::runInterruptionCases(origin(), settings(60s, 30s));
}

// A helper that is not there leaves the requests to this process; one that
// cannot make them leaves no client, as a missing libcurl would; one that
// another account could have put there is not run, and the exchange fails
// saying why.
TEST_P(Gateway, AHelperThatIsMissingFailsOrCouldBeAnotherAccountsIsNotUsed) {
  if (!GetParam()) GTEST_SKIP() << "only with the helper";
  GatewaySettings missing = settings();
  missing.requestHelper = "/nonexistent/kestrimora-https";
  EXPECT_EQ(resolveGatewayFresh(testing::unopenedLog(), origin() + "/chain", missing), origin() + "/site?from=chain");
  GatewaySettings failing = settings();
  failing.requestHelper = "/bin/false";
  EXPECT_EQ(makeHttpsClient(failing), nullptr);

  TempDir shared, logDir;
  ASSERT_EQ(::chmod(shared.path().c_str(), 01777), 0);
  GatewaySettings planted = settings();
  planted.requestHelper = shared.file("kestrimora-https");
  std::filesystem::copy_file(requestHelperBesideThisProgram(), planted.requestHelper);
  LauncherLog log;
  log.open(logDir.path());
  const std::string gateway = origin() + "/chain";
  EXPECT_EQ(resolveGatewayFresh(log, gateway, planted).rfind(gateway + "?_ks_gateway_refresh=", 0), 0u);
  log.close();
  EXPECT_TRUE(testing::matchesWhole(
      readWholeFile(logDir.file("launcher.log")).value_or(""),
      "fresh gateway probe failed: Get \"" + testing::quotedPattern(gateway) +
          "\\?_ks_gateway_refresh=[0-9a-f]{24}\": request helper refused: " + testing::quotedPattern(shared.path()) +
          ": writable by group or others; opening nonce gateway\n"));
}

INSTANTIATE_TEST_SUITE_P(Backends, Gateway, ::testing::Bool(), [](const ::testing::TestParamInfo<bool>& info) {
  return info.param ? "InTheRequestHelper" : "InThisProcess";
});

TEST(GatewayAddress, ProxyCredentialsAreSplitFromTheAddress) {
  struct Case {
    const char* proxy;
    const char* hostAndPort;
    const char* user;
    const char* password;
  };
  for (const Case& c : {Case{"http://proxy.example:3128", "proxy.example:3128", "", ""},
                        Case{"proxy.example:3128/", "proxy.example:3128", "", ""},
                        Case{"http://me:s%40cret@proxy.example:8080/", "proxy.example:8080", "me", "s@cret"},
                        Case{"http://only-user@[::1]:8080", "[::1]:8080", "only-user", ""}}) {
    const ProxyAddress address = splitProxyAddress(c.proxy);
    EXPECT_EQ(address.hostAndPort, c.hostAndPort) << c.proxy;
    EXPECT_EQ(address.user, c.user) << c.proxy;
    EXPECT_EQ(address.password, c.password) << c.proxy;
  }
}

TEST(GatewayAddress, NonceParameterIsAddedInSortedFormEncoding) {
  EXPECT_EQ(nonceGatewayAddress("https://gw.example/open", "00ff"), "https://gw.example/open?_ks_gateway_refresh=00ff");
  EXPECT_EQ(nonceGatewayAddress("https://gw.example/o?z=1&a=b+c&_ks_gateway_refresh=old", "n"),
            "https://gw.example/o?_ks_gateway_refresh=n&a=b+c&z=1");
  EXPECT_FALSE(nonceGatewayAddress("not a url", "n"));
  EXPECT_EQ(resolveGatewayFresh(testing::unopenedLog(), "::not a url"), "::not a url");
}

}  // namespace
}  // namespace kestrimora
