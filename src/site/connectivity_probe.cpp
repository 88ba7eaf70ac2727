#include "site/connectivity_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/steady_timer.hpp>
#include <condition_variable>
#include <deque>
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
void probe(const std::string& endpoint, std::chrono::milliseconds timeout,
           const std::shared_ptr<AnswerQueue>& answers) {
  const size_t colon = endpoint.rfind(':');
  if (colon == std::string::npos) return answers->post(false);
  std::string host = endpoint.substr(0, colon);
  if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
  const std::string port = endpoint.substr(colon + 1);

  asio::io_context io;
  tcp::resolver resolver(io);
  tcp::socket socket(io);
  asio::steady_timer deadline(io, timeout);
  bool answered = false;
  const auto finish = [&](bool connected) {
    if (answered) return;
    answered = true;
    answers->post(connected);
    boost::system::error_code ignored;
    deadline.cancel();
    resolver.cancel();
    socket.close(ignored);
  };
  deadline.async_wait([&](boost::system::error_code ec) {
    if (!ec) finish(false);
  });
  const auto connect = [&](const tcp::resolver::results_type& results) {
    asio::async_connect(socket, results, [&](boost::system::error_code ec, const tcp::endpoint&) { finish(!ec); });
  };
  // An address needs no lookup: it is taken at once, without starting the
  // resolver's background thread. Names are looked up in the background, within
  // the time-out.
  boost::system::error_code notNumeric;
  const auto literal =
      resolver.resolve(host, port, tcp::resolver::numeric_host | tcp::resolver::numeric_service, notNumeric);
  if (!notNumeric) {
    connect(literal);
  } else {
    resolver.async_resolve(host, port, [&](boost::system::error_code ec, tcp::resolver::results_type results) {
      if (ec) return finish(false);
      connect(results);
    });
  }
  io.run();
}

}  // namespace

ConnectivityProbe::ConnectivityProbe(const std::vector<std::string>& endpoints, std::chrono::milliseconds dialTimeout)
    : answers_(std::make_shared<AnswerQueue>()), pending_(endpoints.size()) {
  for (const std::string& endpoint : endpoints) {
    // Detached on purpose: a probe still dialling when the answer is known ends by
    // itself within its time-out, and nobody waits for it.
    std::thread([endpoint, dialTimeout, answers = answers_] { probe(endpoint, dialTimeout, answers); }).detach();
  }
}

bool ConnectivityProbe::online() {
  for (; !online_ && pending_ > 0; --pending_) online_ = answers_->take();
  return online_;
}

}  // namespace kestrimora
