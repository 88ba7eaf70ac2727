#include "site/connectivity_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

namespace kestrimora {

// Room for every probe's answer, so that no probe ever blocks on posting, even
// after the caller has stopped reading.
class AnswerQueue {
 public:
  void post(bool answer) {
    {
      std::lock_guard lock(mutex_);
      answers_.push_back(answer);
    }
    arrived_.notify_one();
  }
  bool take() {
    std::unique_lock lock(mutex_);
    arrived_.wait(lock, [&] { return !answers_.empty(); });
    const bool answer = answers_.front();
    answers_.pop_front();
    return answer;
  }

 private:
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<bool> answers_;
};

namespace {

namespace asio = boost::asio;
using asio::ip::tcp;

// One dial: resolve and connect within the time-out, then close at once without
// sending a byte. Posts exactly one answer.
class Dial {
 public:
  Dial(asio::io_context& io, std::chrono::milliseconds timeout, std::shared_ptr<AnswerQueue> answers)
      : resolver_(io), socket_(io), deadline_(io, timeout), answers_(std::move(answers)) {}
  Dial(const Dial&) = delete;
  Dial& operator=(const Dial&) = delete;

  void start(const std::string& endpoint) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return finish(false);
    std::string host = endpoint.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string port = endpoint.substr(colon + 1);
    deadline_.async_wait([this](boost::system::error_code ec) {
      if (!ec) finish(false);
    });
    // An address needs no lookup: it is taken at once, without the resolver's
    // background thread. Names are looked up in the background, within the time-out.
    boost::system::error_code notNumeric;
    const auto literal =
        resolver_.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, notNumeric);
    if (!notNumeric) return connect(literal);
    resolver_.async_resolve(host, port, [this](boost::system::error_code ec, tcp::resolver::results_type results) {
      if (ec) return finish(false);
      connect(results);
    });
  }

 private:
  void connect(const tcp::resolver::results_type& results) {
    asio::async_connect(socket_, results, [this](boost::system::error_code ec, const tcp::endpoint&) { finish(!ec); });
  }
  void finish(bool connected) {
    if (answered_) return;
    answered_ = true;
    answers_->post(connected);
    boost::system::error_code ignored;
    deadline_.cancel();
    resolver_.cancel();
    socket_.close(ignored);
  }

  tcp::resolver resolver_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  std::shared_ptr<AnswerQueue> answers_;
  bool answered_ = false;
};

// Every dial on one context and one thread: a thread, a completion port and a
// resolver each cost a server round trip under Wine, so one of each serves all.
// The names share the context's one lookup thread, one after the other, each
// still within its own dial's time-out.
void dialAll(const std::vector<std::string>& endpoints, std::chrono::milliseconds timeout,
             const std::shared_ptr<AnswerQueue>& answers) {
  asio::io_context io;
  std::list<Dial> dials;
  for (const std::string& endpoint : endpoints) dials.emplace_back(io, timeout, answers).start(endpoint);
  io.run();
}

}  // namespace

ConnectivityProbe::ConnectivityProbe(const std::vector<std::string>& endpoints, std::chrono::milliseconds dialTimeout)
    : answers_(std::make_shared<AnswerQueue>()), pending_(endpoints.size()) {
  // Detached on purpose: dials still running when the answer is known end by
  // themselves within their time-out, and nobody waits for them.
  if (!endpoints.empty()) std::thread(dialAll, endpoints, dialTimeout, answers_).detach();
}

bool ConnectivityProbe::online() {
  for (; !online_ && pending_ > 0; --pending_) online_ = answers_->take();
  return online_;
}

}  // namespace kestrimora
