#include "support/accept_loop.h"

namespace kestrimora::testing {

namespace asio = boost::asio;
namespace http = boost::beast::http;
using asio::ip::tcp;

namespace {

// Under Wine, closing a socket from another thread does not end a send that is
// blocked on it (a client that stopped reading a large answer), so stop() would
// wait for that worker for ever; a send time-out bounds the wait there.
void limitBlockedSends([[maybe_unused]] tcp::socket& socket) {
#ifdef _WIN32
  const DWORD timeout = 3000;
  ::setsockopt(socket.native_handle(), SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&timeout),
               sizeof timeout);
#endif
}

}  // namespace

AcceptLoop::AcceptLoop(const std::string& address, unsigned short port, Serve serve)
    : address_(address), serve_(std::move(serve)) {
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  acceptor_.open(endpoint.protocol());
  acceptor_.set_option(tcp::acceptor::reuse_address(true));
  acceptor_.bind(endpoint);
  acceptor_.listen();
  port_ = acceptor_.local_endpoint().port();
  acceptThread_ = std::thread([this] {
    for (;;) {
      auto socket = std::make_shared<Socket>(io_);
      boost::system::error_code ec;
      acceptor_.accept(*socket, ec);
      std::lock_guard lock(mutex_);
      if (ec || stopped_) return;
      limitBlockedSends(*socket);
      sockets_.push_back(socket);
      workers_.emplace_back([this, socket] { serve_(*socket); });
    }
  });
}

AcceptLoop::~AcceptLoop() { stop(); }

std::shared_ptr<AcceptLoop::Socket> AcceptLoop::newSocket() {
  std::lock_guard lock(mutex_);
  return sockets_.emplace_back(std::make_shared<Socket>(io_));
}

void AcceptLoop::stop() {
  {
    std::lock_guard lock(mutex_);
    if (stopped_) return;
    stopped_ = true;
  }
  boost::system::error_code ignored;
  {
    // The pending accept returns for this connection and sees the stop.
    asio::io_context io;
    Socket poke(io);
    poke.connect(tcp::endpoint(asio::ip::make_address(address_), port_), ignored);
  }
  acceptThread_.join();
  acceptor_.close(ignored);
  std::list<std::thread> workers;
  {
    std::lock_guard lock(mutex_);
    for (auto& socket : sockets_) {
      socket->shutdown(tcp::socket::shutdown_both, ignored);
      socket->close(ignored);
    }
    workers.swap(workers_);
  }
  for (auto& worker : workers) worker.join();
}

RecordedRequest recordedRequest(const http::request<http::string_body>& request) {
  RecordedRequest recorded{std::string(request.method_string()), std::string(request.target()), {}};
  for (const auto& field : request) recorded.headers.emplace_back(field.name_string(), field.value());
  return recorded;
}

http::response<http::string_body> responseOf(const HttpReply& reply, unsigned version, bool keepAlive) {
  http::response<http::string_body> response(static_cast<http::status>(reply.status), version);
  for (const auto& [name, value] : reply.headers) response.set(name, value);
  for (std::string_view piece : reply.bodyPieces()) response.body() += piece;
  response.prepare_payload();
  response.keep_alive(keepAlive);
  return response;
}

}  // namespace kestrimora::testing
