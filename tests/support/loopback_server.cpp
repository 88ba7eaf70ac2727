#include "support/loopback_server.h"

#include <boost/asio/ip/tcp.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <list>

#include "base/text.h"

namespace kestrimora::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (asciiLower(key) == asciiLower(name)) return value;
  return "";
}

struct LoopbackServer::Impl {
  Handler handler;
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  std::list<std::thread> workers;
  std::atomic<bool> stopped{false};

  void serve(const std::shared_ptr<tcp::socket>& socket) {
    beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      beast::error_code ec;
      http::read(*socket, buffer, request, ec);
      if (ec) return;
      RecordedRequest recorded{std::string(request.method_string()), std::string(request.target()), {}};
      for (const auto& field : request) recorded.headers.emplace_back(field.name_string(), field.value());
      {
        std::lock_guard lock(mutex);
        requests.push_back(recorded);
      }
      const HttpReply reply = handler(recorded);
      http::response<http::string_body> response(static_cast<http::status>(reply.status), request.version());
      for (const auto& [name, value] : reply.headers) response.set(name, value);
      response.body() = std::string(reply.bodyBytes());
      response.prepare_payload();
      response.keep_alive(request.keep_alive());
      http::write(*socket, response, ec);
      if (ec || !request.keep_alive()) return;
    }
  }
};

LoopbackServer::LoopbackServer(Handler handler, const std::string& address, unsigned short port)
    : impl_(std::make_unique<Impl>()), address_(address) {
  impl_->handler = std::move(handler);
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  port_ = impl_->acceptor.local_endpoint().port();
  impl_->acceptThread = std::thread([impl = impl_.get()] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl->io);
      beast::error_code ec;
      impl->acceptor.accept(*socket, ec);
      if (ec || impl->stopped) return;
      std::lock_guard lock(impl->mutex);
      impl->sockets.push_back(socket);
      impl->workers.emplace_back([impl, socket] { impl->serve(socket); });
    }
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() {
  if (impl_->stopped.exchange(true)) return;
  beast::error_code ignored;
  // The pending accept returns for this connection and sees the stop.
  {
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(tcp::endpoint(asio::ip::make_address(address_), port_), ignored);
  }
  impl_->acceptThread.join();
  impl_->acceptor.close(ignored);
  std::list<std::thread> workers;
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& socket : impl_->sockets) {
      socket->shutdown(tcp::socket::shutdown_both, ignored);
      socket->close(ignored);
    }
    workers.swap(impl_->workers);
  }
  for (auto& worker : workers) worker.join();
}

std::string LoopbackServer::url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + path;
}

std::vector<RecordedRequest> LoopbackServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

}  // namespace kestrimora::testing
