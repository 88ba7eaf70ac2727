// The gateway blocked as networks block it, each with one working mirror, in a
// private network whose names point at loopback: the site is reached through
// the mirror, and without it the outcome is the gateway's own, line for line.
#include <gtest/gtest.h>
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <thread>

#include "base/files.h"
#include "site/gateway.h"
#include "support/log_capture.h"
#include "support/pattern.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/tls_gateway.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

// A listener at `address`:443 that resets every connection it accepts, or, as a
// black hole, accepts none: the kernel completes the connections, and nothing
// ever answers on them.
class BlockingListener {
 public:
  BlockingListener(const std::string& address, bool reset) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    sockaddr_in where{};
    where.sin_family = AF_INET;
    where.sin_port = htons(443);
    inet_pton(AF_INET, address.c_str(), &where.sin_addr);
    ready_ = ::bind(fd_, reinterpret_cast<const sockaddr*>(&where), sizeof where) == 0 && ::listen(fd_, 64) == 0;
    if (ready_ && reset) thread_ = std::thread([this] { resetEach(); });
  }
  ~BlockingListener() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    ::close(fd_);
  }
  bool ready() const { return ready_; }

 private:
  void resetEach() {
    while (!stop_) {
      pollfd waiting{fd_, POLLIN, 0};
      if (::poll(&waiting, 1, 50) != 1) continue;
      const int connection = ::accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
      if (connection < 0) continue;
      const linger abort{1, 0};  // closed with a reset, not a goodbye
      ::setsockopt(connection, SOL_SOCKET, SO_LINGER, &abort, sizeof abort);
      ::close(connection);
    }
  }

  int fd_;
  bool ready_ = false;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

const std::string kSite = "https://site.kestrimora.test/welcome";
const std::string kMirror = "https://mirror.kestrimora.test/open";

HttpReply redirectTo(const std::string& location) {
  HttpReply reply;
  reply.status = 302;
  reply.set("Location", location);
  return reply;
}

class GatewayBlocks : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(certificates_.ok) << "openssl could not make the test certificates";
    ASSERT_TRUE(
        testing::enterPrivateNetwork("127.0.0.20 nowhere.kestrimora.test\n127.0.0.21 reset.kestrimora.test\n"
                                     "127.0.0.22 hole.kestrimora.test\n127.0.0.23 forged.kestrimora.test\n"
                                     "127.0.0.24 blockpage.kestrimora.test\n127.0.0.25 forbidden.kestrimora.test\n"
                                     "127.0.0.26 portal.kestrimora.test\n127.0.0.27 gateway.kestrimora.test\n"
                                     "127.0.0.30 mirror.kestrimora.test\n127.0.0.31 site.kestrimora.test\n",
                                     dir_.path()))
        << "a private network needs root";
    const auto serve = [&](const std::string& address, testing::TlsServer::Handler handler, bool trusted = true) {
      servers_.push_back(std::make_unique<testing::TlsServer>(
          trusted ? certificates_.serverCert : certificates_.untrustedCert,
          trusted ? certificates_.serverKey : certificates_.untrustedKey, std::move(handler), 443, address));
      return servers_.back().get();
    };
    reset_ = std::make_unique<BlockingListener>("127.0.0.21", true);
    hole_ = std::make_unique<BlockingListener>("127.0.0.22", false);
    ASSERT_TRUE(reset_->ready() && hole_->ready());
    // A middlebox that answers as the gateway would, with a certificate of its own.
    serve(
        "127.0.0.23", [](const testing::RecordedRequest&) { return redirectTo(kSite); }, false);
    serve("127.0.0.24", [](const testing::RecordedRequest&) { return plainError(200, "blocked by order"); });
    serve("127.0.0.25", [](const testing::RecordedRequest&) { return plainError(403, "forbidden"); });
    serve("127.0.0.26",
          [](const testing::RecordedRequest&) { return redirectTo("http://portal.kestrimora.test/login"); });
    serve("127.0.0.27", [](const testing::RecordedRequest&) { return redirectTo(kSite); });
    mirror_ = serve("127.0.0.30", [](const testing::RecordedRequest&) { return redirectTo(kSite); });
    serve("127.0.0.31", [](const testing::RecordedRequest&) { return HttpReply{}; });
  }

  // The gateway's time-outs, shortened so that a black hole's row ends soon.
  GatewaySettings settings() const {
    GatewaySettings settings;
    settings.overall = 4000ms;
    settings.extraTrustedCa = certificates_.caCert;
    return settings;
  }

  TempDir dir_;
  testing::TestCertificates certificates_{dir_.path()};
  std::vector<std::unique_ptr<testing::TlsServer>> servers_;
  std::unique_ptr<BlockingListener> reset_, hole_;
  testing::TlsServer* mirror_ = nullptr;
};

TEST_F(GatewayBlocks, EachBlockIsPassedThroughAMirror) {
  struct Case {
    const char* block;
    std::string host;
    std::string why;    // why the mirrors were asked
    std::string alone;  // the gateway's own line without mirrors
  };
  const std::string nonce = "\\?_ks_gateway_refresh=[0-9a-f]{24}";
  const auto failed = [&](const std::string& host, const std::string& detail) {
    return "fresh gateway probe failed: Get \"https://" + host + "/open" + nonce + "\": " + detail +
           "; opening nonce gateway\n";
  };
  const auto answered = [&](const std::string& host, int status) {
    return "fresh gateway HTTP status=" + std::to_string(status) + " redirects=0 final=https://" + host + "/open" +
           nonce + "\n";
  };
  const Case cases[] = {
      {"a name that leads where nothing listens", "nowhere.kestrimora.test", "the gateway failed: Get [^\n]+",
       failed("nowhere.kestrimora.test", "[^\n]+")},
      {"a reset", "reset.kestrimora.test", "the gateway failed: Get [^\n]+", failed("reset.kestrimora.test", "[^\n]+")},
      {"a black hole", "hole.kestrimora.test", "no answer from the gateway within 1500 ms",
       failed("hole.kestrimora.test", "context deadline exceeded \\(Client\\.Timeout exceeded\\)")},
      {"a forged certificate", "forged.kestrimora.test", "the gateway failed: Get [^\n]+",
       failed("forged.kestrimora.test", "[^\n]+")},
      {"a block page", "blockpage.kestrimora.test", "the gateway answered HTTP status=200 redirects=0",
       answered("blockpage.kestrimora.test", 200)},
      {"a refusal", "forbidden.kestrimora.test", "the gateway answered HTTP status=403 redirects=0",
       answered("forbidden.kestrimora.test", 403)},
      {"a captive portal", "portal.kestrimora.test",
       "the gateway failed: Get \"http://portal\\.kestrimora\\.test/login\": insecure gateway redirect",
       "fresh gateway probe failed: Get \"http://portal\\.kestrimora\\.test/login\": insecure gateway redirect; "
       "opening nonce gateway\n"},
  };
  for (const Case& c : cases) {
    const std::string gateway = "https://" + c.host + "/open";
    for (const bool withMirror : {true, false}) {
      std::string target;
      const std::string text = testing::loggedBy([&](LauncherLog& log) {
        target = resolveGatewayFresh(log, gateway, settings(),
                                     withMirror ? std::vector<std::string>{kMirror} : std::vector<std::string>{});
      });
      if (withMirror) {
        EXPECT_EQ(target, kSite) << c.block << ": " << text;
        EXPECT_TRUE(testing::matchesWhole(text, "fresh gateway mirrors asked: " + c.why + "\nfresh gateway mirror " +
                                                    kMirror + " HTTP status=200 redirects=1 final=" + kSite + "\n"))
            << c.block << ": " << text;
      } else {
        EXPECT_TRUE(testing::matchesWhole(target, testing::quotedPattern(gateway) + nonce)) << c.block;
        EXPECT_TRUE(testing::matchesWhole(text, c.alone)) << c.block << ": " << text;
      }
    }
  }
}

// The mirror that won last time is asked at once beside the gateway: a gateway
// black-holed every day costs no head start from the second start on. A
// remembered mirror that no longer answers leaves the gateway to win, which
// then is the door; one that is not listed is no door at all.
TEST_F(GatewayBlocks, TheDoorThatWorkedLastIsAskedFirst) {
  const std::string hole = "https://hole.kestrimora.test/open";
  const struct {
    const char* name;
    std::string gateway;
    std::vector<std::string> mirrors;
    std::optional<std::string> first;
    std::optional<std::string> mirrorWon;
    bool headStartWaited;  // the mirrors asked only once the gateway's head start had passed
  } cases[] = {
      {"a mirror remembered, the gateway black-holed", hole, {kMirror}, kMirror, kMirror, false},
      {"nothing remembered, the gateway black-holed", hole, {kMirror}, std::nullopt, kMirror, true},
      {"the remembered mirror black-holed, the gateway back",
       "https://gateway.kestrimora.test/open",
       {hole, kMirror},
       hole,
       std::nullopt,
       false},
      {"a remembered door no longer listed", hole, {kMirror}, "https://gone.kestrimora.test/open", kMirror, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    GatewayResolution resolution;
    const std::string text = testing::loggedBy([&](LauncherLog& log) {
      resolution = resolveGatewayThroughDoors(log, c.gateway, settings(), c.mirrors, c.first);
    });
    EXPECT_EQ(resolution.target, kSite) << text;
    EXPECT_EQ(resolution.mirror, c.mirrorWon) << text;
    EXPECT_EQ(resolution.gatewayWon, !c.mirrorWon.has_value()) << text;
    EXPECT_EQ(
        text.find("fresh gateway mirrors asked: no answer from the gateway within 1500 ms\n") != std::string::npos,
        c.headStartWaited)
        << text;
  }
}

// Doors that a source learns of while the mirrors are asked (the list read
// through DNS) join the race, each once; a source that learns nothing is
// ended with the race.
TEST_F(GatewayBlocks, DoorsLearntDuringTheRaceJoinIt) {
  const std::string hole = "https://hole.kestrimora.test/open";
  const struct {
    const char* name;
    std::string gateway;
    std::vector<std::string> mirrors;
    std::vector<std::string> learnt;  // nothing: the source waits for the race's end
    std::optional<std::string> mirrorWon;
    bool sourceAsked;
  } cases[] = {
      {"no mirror built in, one learnt", hole, {}, {kMirror}, kMirror, true},
      {"the gateway, a mirror asked already and a new one learnt",
       hole,
       {"https://reset.kestrimora.test/open"},
       {hole, "https://reset.kestrimora.test/open", kMirror},
       kMirror,
       true},
      {"nothing learnt", hole, {}, {}, std::nullopt, true},
      {"the gateway gets through", "https://gateway.kestrimora.test/open", {}, {kMirror}, std::nullopt, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t mirrorAsked = mirror_->requests().size();
    std::atomic<bool> asked{false};
    const DoorSource source = [&](const GatewaySettings& settings, std::chrono::steady_clock::time_point deadline,
                                  const DoorJoiner& join) {
      asked = true;
      if (c.learnt.empty()) return void(settings.cancel->waitUntil(deadline));
      std::this_thread::sleep_for(100ms);
      join(c.learnt);
    };
    const auto start = std::chrono::steady_clock::now();
    GatewayResolution resolution;
    const std::string text = testing::loggedBy([&](LauncherLog& log) {
      resolution = resolveGatewayThroughDoors(log, c.gateway, settings(), c.mirrors, std::nullopt, source);
    });
    EXPECT_EQ(resolution.mirror, c.mirrorWon) << text;
    EXPECT_EQ(asked, c.sourceAsked);
    EXPECT_EQ(mirror_->requests().size() - mirrorAsked, c.mirrorWon ? 1u : 0u) << text;
    if (c.mirrorWon) EXPECT_EQ(resolution.target, kSite) << text;
    EXPECT_LT(std::chrono::steady_clock::now() - start, settings().overall + 1500ms);
  }
}

// A network that lets the gateway through sends nothing to the mirrors.
TEST_F(GatewayBlocks, AGatewayThatGetsThroughLeavesTheMirrorsAlone) {
  const std::string text = testing::loggedBy([&](LauncherLog& log) {
    EXPECT_EQ(resolveGatewayFresh(log, "https://gateway.kestrimora.test/open", settings(), {kMirror}), kSite);
  });
  EXPECT_TRUE(testing::matchesWhole(text, "fresh gateway HTTP status=200 redirects=1 final=" + kSite + "\n"));
  EXPECT_TRUE(mirror_->requests().empty());
}

}  // namespace
}  // namespace kestrimora
