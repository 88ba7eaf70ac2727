#pragma once
// The common core of the test servers: accepts connections on a loopback address
// and serves each on a thread of its own; stopping ends every connection and
// joins every thread. Also the conversions between Beast messages and the
// recorded request and reply of a test server.
#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/http.hpp>
#include <functional>
#include <list>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "intro/http_reply.h"
#include "support/loopback_server.h"

namespace kestrimora::testing {

class AcceptLoop {
 public:
  using Socket = boost::asio::ip::tcp::socket;
  using Serve = std::function<void(Socket&)>;

  AcceptLoop(const std::string& address, unsigned short port, Serve serve);
  ~AcceptLoop();
  AcceptLoop(const AcceptLoop&) = delete;
  AcceptLoop& operator=(const AcceptLoop&) = delete;

  unsigned short port() const { return port_; }
  // A socket of the loop's own, closed at the stop with the accepted ones.
  std::shared_ptr<Socket> newSocket();
  void stop();

 private:
  boost::asio::io_context io_;
  boost::asio::ip::tcp::acceptor acceptor_{io_};
  std::string address_;
  unsigned short port_ = 0;
  Serve serve_;
  std::mutex mutex_;
  bool stopped_ = false;
  std::list<std::shared_ptr<Socket>> sockets_;
  std::list<std::thread> workers_;
  std::thread acceptThread_;
};

// Thread-safe list of what a server was asked.
template <class Item>
class Recorder {
 public:
  void add(Item item) {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  std::vector<Item> all() const {
    std::lock_guard lock(mutex_);
    return items_;
  }

 private:
  mutable std::mutex mutex_;
  std::vector<Item> items_;
};

RecordedRequest recordedRequest(const boost::beast::http::request<boost::beast::http::string_body>& request);
boost::beast::http::response<boost::beast::http::string_body> responseOf(const HttpReply& reply, unsigned version,
                                                                         bool keepAlive);

}  // namespace kestrimora::testing
