#include "support/http_client.h"

#include <boost/asio/connect.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include "base/text.h"

namespace kestrimora::testing {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

TestResponse httpRequest(unsigned short port, const std::string& method, const std::string& target,
                         const HeaderList& headers) {
  TestResponse result;
  try {
    asio::io_context io;
    tcp::socket socket(io);
    socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port));
    http::request<http::empty_body> request(http::string_to_verb(method), target, 11);
    // A method Beast has no name for becomes verb::unknown; setting its text sends it as the
    // caller wrote it.
    if (request.method() == http::verb::unknown) request.method_string(method);
    request.set(http::field::host, "127.0.0.1");
    request.set(http::field::connection, "close");
    // set replaces a field of the same name, so a caller can override Host and Connection, and a
    // name given twice keeps its last value.
    for (const auto& [name, value] : headers) request.set(name, value);
    http::write(socket, request);
    beast::flat_buffer buffer;
    http::response_parser<http::string_body> parser;
    parser.body_limit(64 * 1024 * 1024);
    // A reply to HEAD may announce a length yet carries no body, and the parser would wait for
    // one.
    if (method == "HEAD") parser.skip(true);
    http::read(socket, buffer, parser);
    const auto& response = parser.get();
    result.status = response.result_int();
    for (const auto& field : response) result.headers[asciiLower(field.name_string())] = std::string(field.value());
    result.body = response.body();
    // Anything after the announced body would be a framing fault.
    boost::system::error_code ec;
    char extra;
    if (buffer.size() > 0 || asio::read(socket, asio::buffer(&extra, 1), ec) > 0) result.body += "<EXTRA BYTES>";
  } catch (const std::exception&) {
    result.status = 0;
  }
  return result;
}

std::string rawExchange(unsigned short port, const std::string& bytes) {
  asio::io_context io;
  tcp::socket socket(io);
  boost::system::error_code ec;
  socket.connect(tcp::endpoint(asio::ip::address_v4::loopback(), port), ec);
  if (ec) return "<REFUSED>";
  asio::write(socket, asio::buffer(bytes), ec);
  std::string received;
  char chunk[4096];
  for (;;) {
    const size_t n = socket.read_some(asio::buffer(chunk), ec);
    // End of stream and errors both end the loop, and what came before is kept, even after a
    // failed write.
    if (ec) break;
    received.append(chunk, n);
  }
  return received;
}

unsigned short portOf(const std::string& url) {
  const size_t colon = url.find(':', url.find("//"));
  return static_cast<unsigned short>(std::stoi(url.substr(colon + 1)));
}

}  // namespace kestrimora::testing
