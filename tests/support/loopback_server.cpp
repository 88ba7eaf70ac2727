/*
 * Serves HTTP on a loopback address, records each request it could parse and answers with what the
 * handler returns. AcceptLoop hands a connection's socket to the constructor's lambda, which
 * reads, records and replies until the connection is to end. Separately, requestLine and
 * requestsFromLines turn recorded requests into text and back.
 */
#include "support/loopback_server.h"

#include <boost/beast/core.hpp>

#include "base/text.h"
#include "support/accept_loop.h"

namespace kestrimora::testing {

namespace http = boost::beast::http;

// Names are compared without regard to case, and the first of several equal names wins. An absent
// header and an empty one look the same.
std::string RecordedRequest::header(const std::string& name) const {
  for (const auto& [key, value] : headers)
    if (asciiLower(key) == asciiLower(name)) return value;
  return "";
}

// GET for /a with Host x becomes "GET /a", a tab, "Host: x" and a line break. Nothing is escaped,
// so a tab or line break within a value would split it on reading.
std::string requestLine(const RecordedRequest& request) {
  std::string line = request.method + " " + request.target;
  for (const auto& [name, value] : request.headers) line += "\t" + name + ": " + value;
  return line + "\n";
}

std::vector<RecordedRequest> requestsFromLines(const std::string& text) {
  std::vector<RecordedRequest> requests;
  for (std::string_view line : splitList(text, '\n')) {
    if (line.empty()) continue;
    const auto fields = splitList(line, '\t');
    const std::string_view first = fields.front();
    RecordedRequest request{
        std::string(first.substr(0, first.find(' '))), std::string(first.substr(first.find(' ') + 1)), {}};
    for (size_t i = 1; i < fields.size(); ++i) {
      const size_t colon = fields[i].find(": ");
      // Relies on the colon and space that requestLine writes; the 2 steps over both.
      request.headers.emplace_back(fields[i].substr(0, colon), fields[i].substr(colon + 2));
    }
    requests.push_back(std::move(request));
  }
  return requests;
}

LoopbackServer::LoopbackServer(Handler handler, const std::string& address, unsigned short port)
    : handler_(std::move(handler)), address_(address), requests_(std::make_unique<Recorder<RecordedRequest>>()) {
  // The lambda reaches handler_ and requests_ through this, so loop_ is declared after them and is
  // destroyed first.
  loop_ = std::make_unique<AcceptLoop>(address, port, [this](AcceptLoop::Socket& socket) {
    // Kept across requests, as a read may already have taken in the start of the next one.
    boost::beast::flat_buffer buffer;
    for (;;) {
      http::request<http::string_body> request;
      boost::system::error_code ec;
      http::read(socket, buffer, request, ec);
      if (ec) return;
      const RecordedRequest recorded = recordedRequest(request);
      // Recorded before the reply goes out, so a client that has its answer will find its request
      // in requests().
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
