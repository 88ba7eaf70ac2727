#include "site/connectivity_probe.h"

#include <gtest/gtest.h>

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <chrono>
#include <list>
#include <memory>

#include "base/one_shot_signal.h"

namespace kestrimora {
namespace {

namespace asio = boost::asio;
using asio::ip::tcp;
using std::chrono::milliseconds;
using Clock = std::chrono::steady_clock;

// Loopback endpoints of the three kinds a probe meets.
class ProbeEndpoints {
 public:
  ProbeEndpoints() : accepting_(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0)) {
    // A port that was free a moment ago refuses connections.
    tcp::acceptor closed(io_, tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    refusingPort_ = closed.local_endpoint().port();
  }

  std::string accepting() const { return "127.0.0.1:" + std::to_string(accepting_.local_endpoint().port()); }
  std::string refusing() const { return "127.0.0.1:" + std::to_string(refusingPort_); }

  // A listener whose accept queue is full: the handshake never completes.
  std::string hanging() {
    stalled_.emplace(io_);
    stalled_->open(tcp::v4());
    stalled_->bind(tcp::endpoint(asio::ip::address_v4::loopback(), 0));
    stalled_->listen(0);
    const auto target = stalled_->local_endpoint();
    for (int i = 0; i < 4; ++i) {
      fillers_.emplace_back(io_);
      // Started but never run: the connection attempts just occupy the queue.
      fillers_.back().async_connect(target, [](boost::system::error_code) {});
    }
    return "127.0.0.1:" + std::to_string(target.port());
  }

 private:
  asio::io_context io_;
  tcp::acceptor accepting_;
  unsigned short refusingPort_ = 0;
  std::optional<tcp::acceptor> stalled_;
  std::list<tcp::socket> fillers_;
};

TEST(ConnectivityProbe, OneAcceptingEndpointIsEnoughAndAnswersAtOnce) {
  ProbeEndpoints endpoints;
  const std::string hanging = endpoints.hanging();
  const auto start = Clock::now();
  EXPECT_TRUE(
      internetAtLaunch({"name.invalid:443", hanging, endpoints.refusing(), endpoints.accepting()}, milliseconds(3000)));
  EXPECT_LT(Clock::now() - start, milliseconds(2500)) << "did not wait for the hanging probe";
}

TEST(ConnectivityProbe, AllFailingEndpointsAnswerNoWithinTheDialTimeout) {
  ProbeEndpoints endpoints;
  const auto start = Clock::now();
  EXPECT_FALSE(
      internetAtLaunch({endpoints.refusing(), "name.invalid:443", endpoints.hanging(), "no-port"}, milliseconds(400)));
  EXPECT_LT(Clock::now() - start, milliseconds(5000));
}

// Started early, asked later: the verdict is the same each time it is asked,
// even with a dial still hanging, and an empty list is simply offline.
TEST(ConnectivityProbe, AVerdictIsKeptOnceKnown) {
  ProbeEndpoints endpoints;
  ConnectivityProbe probe({endpoints.hanging(), endpoints.accepting()}, milliseconds(3000));
  EXPECT_TRUE(probe.online());
  EXPECT_TRUE(probe.online());
  ConnectivityProbe refused({endpoints.refusing()}, milliseconds(400));
  EXPECT_FALSE(refused.online());
  EXPECT_FALSE(refused.online());
  EXPECT_FALSE(ConnectivityProbe({}).online());
}

// Every name is looked up beside the others: one whose lookup hangs (a slow or
// filtered resolver) holds up no other dial.
TEST(ConnectivityProbe, AHangingLookupHoldsUpNoOtherName) {
  ProbeEndpoints endpoints;
  const std::string accepting = endpoints.accepting();
  const std::string port = accepting.substr(accepting.rfind(':') + 1);
  const auto hold = std::make_shared<OneShotSignal>();
  const NameLookup lookup = [hold](const std::string& host) -> std::vector<std::string> {
    if (host == "hangs.example") hold->waitFor(std::chrono::seconds(10));
    return {"127.0.0.1"};
  };
  const auto start = Clock::now();
  EXPECT_TRUE(ConnectivityProbe({"hangs.example:443", "answers.example:" + port}, milliseconds(1600), lookup).online());
  EXPECT_LT(Clock::now() - start, milliseconds(800)) << "well within the dial time-out";
  hold->raise();  // its lookup's thread ends
}

}  // namespace
}  // namespace kestrimora
