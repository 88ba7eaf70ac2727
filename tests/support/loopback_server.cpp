#include "support/loopback_server.h"

#include <boost/beast/core.hpp>

#include "base/text.h"
#include "support/accept_loop.h"

namespace kestrimora::testing {

namespace http = boost::beast::http;

std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (asciiLower(key) == asciiLower(name)) return value;
  return "";
}

LoopbackServer::LoopbackServer(Handler handler, const std::string& address, unsigned short port)
    : handler_(std::move(handler)), address_(address), requests_(std::make_unique<Recorder<RecordedRequest>>()) {
  loop_ = std::make_unique<AcceptLoop>(address, port, [this](AcceptLoop::Socket& socket) {
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      boost::system::error_code ec;
      http::read(socket, buffer, request, ec);
      if (ec) return;
      const RecordedRequest recorded = recordedRequest(request);
      requests_->add(recorded);
      http::write(socket, responseOf(handler_(recorded), request.version(), request.keep_alive()), ec);
      if (ec || !request.keep_alive()) return;
    }
  });
}

LoopbackServer::~LoopbackServer() { stop(); }

void LoopbackServer::stop() { loop_->stop(); }

unsigned short LoopbackServer::port() const { return loop_->port(); }

std::string LoopbackServer::url(const std::string& path) const {
  return "http://" + address_ + ":" + std::to_string(port()) + path;
}

std::vector<RecordedRequest> LoopbackServer::requests() const { return requests_->all(); }

}  // namespace kestrimora::testing
