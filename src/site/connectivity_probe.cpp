#include "site/connectivity_probe.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/address.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <charconv>
#include <cstring>
#include <condition_variable>
#include <deque>
#include <list>
#include <memory>
#include <mutex>

#include "base/detached_thread.h"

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
  Dial(const std::shared_ptr<asio::io_context>& io, std::chrono::milliseconds timeout,
       std::shared_ptr<AnswerQueue> answers)
      : io_(io), socket_(*io), deadline_(*io, timeout), answers_(std::move(answers)) {}
  Dial(const Dial&) = delete;
  Dial& operator=(const Dial&) = delete;

  void start(const std::string& endpoint, const NameLookup& lookup) {
    const size_t colon = endpoint.rfind(':');
    if (colon == std::string::npos) return finish(false);
    std::string host = endpoint.substr(0, colon);
    if (host.size() > 2 && host.front() == '[' && host.back() == ']') host = host.substr(1, host.size() - 2);
    const std::string_view port = std::string_view(endpoint).substr(colon + 1);
    const auto [end, error] = std::from_chars(port.data(), port.data() + port.size(), port_);
    if (error != std::errc() || end != port.data() + port.size() || port_ == 0) return finish(false);
    deadline_.async_wait([this](boost::system::error_code ec) {
      if (!ec) finish(false);
    });
    // An address needs no lookup: it is taken at once.
    boost::system::error_code notNumeric;
    const auto literal = asio::ip::make_address(host, notNumeric);
    if (!notNumeric) return connect({literal.to_string()});
    // A name is looked up on a thread of its own, so that one whose lookup
    // hangs holds up no other dial; its addresses come back to the context,
    // where the dial takes them if it still waits. Detached on purpose: a
    // lookup cannot be cancelled, and one that outlives its dial ends by
    // itself, its answer posted to a context that no longer runs (the context
    // lives as long as the thread holds it).
    startDetachedThread([io = io_, lookup, host, this] {
      std::vector<std::string> addresses;
      try {
        addresses = lookup(host);
      } catch (const std::exception&) {  // no address, as for a name that has none
      }
      asio::post(*io, [this, addresses = std::move(addresses)] { connect(addresses); });
    });
  }

 private:
  void connect(const std::vector<std::string>& addresses) {
    if (answered_) return;
    candidates_.clear();
    for (const std::string& text : addresses) {
      boost::system::error_code bad;
      const auto address = asio::ip::make_address(text, bad);
      if (!bad) candidates_.emplace_back(address, port_);
    }
    if (candidates_.empty()) return finish(false);
    asio::async_connect(socket_, candidates_,
                        [this](boost::system::error_code ec, const tcp::endpoint&) { finish(!ec); });
  }
  void finish(bool connected) {
    if (answered_) return;
    answered_ = true;
    answers_->post(connected);
    boost::system::error_code ignored;
    deadline_.cancel();
    socket_.close(ignored);
  }

  std::shared_ptr<asio::io_context> io_;
  tcp::socket socket_;
  asio::steady_timer deadline_;
  std::shared_ptr<AnswerQueue> answers_;
  unsigned short port_ = 0;
  std::vector<tcp::endpoint> candidates_;
  bool answered_ = false;
};

// Every dial on one context and one thread (a thread and a completion port each
// cost a server round trip under Wine); only the names' lookups run apart.
void dialAll(const std::vector<std::string>& endpoints, std::chrono::milliseconds timeout,
             const std::shared_ptr<AnswerQueue>& answers, const NameLookup& lookup) {
  const auto io = std::make_shared<asio::io_context>();
  std::list<Dial> dials;
  for (const std::string& endpoint : endpoints) dials.emplace_back(io, timeout, answers).start(endpoint, lookup);
  io->run();
}

}  // namespace

std::vector<std::string> systemNameLookup(const std::string& host) {
  // The system's resolver called directly: a resolver object would bring a
  // context (a completion port on Windows) of its own to every lookup thread.
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;  // as a resolver asks: only the kinds of address this machine has
  addrinfo* found = nullptr;
  std::vector<std::string> addresses;
  if (::getaddrinfo(host.c_str(), nullptr, &hints, &found) != 0) return addresses;
  for (const addrinfo* entry = found; entry; entry = entry->ai_next) {
    if (entry->ai_family == AF_INET) {
      const auto* v4 = reinterpret_cast<const sockaddr_in*>(entry->ai_addr);
      addresses.push_back(asio::ip::address_v4(ntohl(v4->sin_addr.s_addr)).to_string());
    } else if (entry->ai_family == AF_INET6) {
      const auto* v6 = reinterpret_cast<const sockaddr_in6*>(entry->ai_addr);
      asio::ip::address_v6::bytes_type bytes;
      std::memcpy(bytes.data(), &v6->sin6_addr, bytes.size());
      addresses.push_back(asio::ip::address_v6(bytes, v6->sin6_scope_id).to_string());
    }
  }
  ::freeaddrinfo(found);
  return addresses;
}

ConnectivityProbe::ConnectivityProbe(const std::vector<std::string>& endpoints, std::chrono::milliseconds dialTimeout,
                                     NameLookup lookup)
    : answers_(std::make_shared<AnswerQueue>()), pending_(endpoints.size()) {
  // Detached on purpose: dials still running when the answer is known end by
  // themselves within their time-out, and nobody waits for them. Dials that
  // could not be made (no context, no memory) answer "not connected", so that
  // the answer still comes.
  if (endpoints.empty()) return;
  startDetachedThread([endpoints, dialTimeout, answers = answers_, lookup = std::move(lookup)] {
    try {
      dialAll(endpoints, dialTimeout, answers, lookup);
    } catch (const std::exception&) {
      for (size_t i = 0; i < endpoints.size(); ++i) answers->post(false);
    }
  });
}

bool ConnectivityProbe::online() {
  for (; !online_ && pending_ > 0; --pending_) online_ = answers_->take();
  return online_;
}

}  // namespace kestrimora
