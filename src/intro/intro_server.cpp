#include "intro/intro_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/post.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/encoding.h"
#include "base/random.h"

namespace kestrimora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

std::optional<std::string> field(const http::request<http::string_body>& request, http::field name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string(found->value());
}

class Server;

// One connection: reads a request within the header time-out, answers it, and
// goes on while the client keeps the connection alive.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}
  void start();
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void read();
  void answer();
  void finish(bool keepAlive);

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpReply reply_;
  std::shared_ptr<void> response_;
  std::shared_ptr<Server> server_;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  explicit Server(IntroRoutes routes) : routes_(std::move(routes)), acceptor_(io_) {}

  asio::io_context& io() { return io_; }
  tcp::acceptor& acceptor() { return acceptor_; }
  // Fixed before serving starts; the handlers only read it.
  IntroRoutes& routes() { return routes_; }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (ec) return;  // closed
      auto session = std::make_shared<Session>(std::move(socket), self);
      self->sessions_.insert(session);
      session->start();
      self->accept();
    });
  }

  void forget(const std::shared_ptr<Session>& session) { sessions_.erase(session); }

  // Runs on the server's thread: drops the listener and every open connection.
  void closeAll() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    for (const auto& session : sessions_) session->close();
    sessions_.clear();
  }

 private:
  IntroRoutes routes_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  std::set<std::shared_ptr<Session>> sessions_;
};

void Session::start() { read(); }

void Session::read() {
  parser_.emplace();
  stream_.expires_after(kReadHeaderTimeout);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    self->stream_.expires_never();
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof) {
      self->close();
      return self->server_->forget(self);
    }
    if (ec) {
      // A request that does not parse gets a clean error and the connection ends.
      self->reply_ = plainError(400, "400 Bad Request");
      self->parser_.reset();
      return self->answer();
    }
    self->reply_ = handleIntroRequest(self->server_->routes(), self->parser_->get().target(),
                                      ContentRequest{std::string(self->parser_->get().method_string()),
                                                     field(self->parser_->get(), http::field::range),
                                                     field(self->parser_->get(), http::field::if_range),
                                                     field(self->parser_->get(), http::field::if_match),
                                                     field(self->parser_->get(), http::field::if_none_match)});
    self->answer();
  });
}

void Session::answer() {
  const bool parsed = parser_.has_value();
  const bool head = parsed && parser_->get().method() == http::verb::head;
  const bool keepAlive = parsed && parser_->get().keep_alive();
  const unsigned version = parsed ? parser_->get().version() : 11;

  auto response = std::make_shared<http::response<http::span_body<const char>>>();
  response->result(reply_.status);
  response->version(version);
  for (const auto& [name, value] : reply_.headers) response->set(name, value);
  const std::string_view body = reply_.bodyBytes();
  if (!head) response->body() = http::span_body<const char>::value_type(body.data(), body.size());
  if (!reply_.header("Content-Length") && reply_.status != 204 && reply_.status != 304)
    response->content_length(body.size());
  response->keep_alive(keepAlive);
  response_ = response;

  auto write = [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
    self->response_.reset();
    self->finish(!ec && keepAlive);
  };
  if (head) {
    // The headers of a HEAD answer announce the body that a GET would get.
    auto serializer = std::make_shared<http::response_serializer<http::span_body<const char>>>(*response);
    http::async_write_header(stream_, *serializer,
                             [serializer, write](beast::error_code ec, size_t n) { write(ec, n); });
  } else {
    http::async_write(stream_, *response, write);
  }
}

void Session::finish(bool keepAlive) {
  if (keepAlive) return read();
  close();
  server_->forget(shared_from_this());
}

// Owns the serving thread; the last copy of the close operation closes the server
// if nobody did, so that no thread is ever left unjoined.
class RunningServer {
 public:
  explicit RunningServer(std::shared_ptr<Server> server) : server_(std::move(server)) {
    server_->accept();
    thread_ = std::thread([server = server_] { server->io().run(); });
  }
  ~RunningServer() {
    try {
      close();
    } catch (...) {
      // Closing failures are ignored; a destructor must not throw.
    }
  }
  void close() {
    std::call_once(closed_, [&] {
      asio::post(server_->io(), [server = server_] { server->closeAll(); });
      thread_.join();
    });
  }

 private:
  std::shared_ptr<Server> server_;
  std::thread thread_;
  std::once_flag closed_;
};

}  // namespace

Result<IntroServer> serveApp(const LogPtr& log, const std::string& target) {
  auto server = std::make_shared<Server>(IntroRoutes{"", target, log});
  beast::error_code ec;
  tcp::acceptor& acceptor = server->acceptor();
  const tcp::endpoint loopback(asio::ip::address_v4::loopback(), 0);
  acceptor.open(loopback.protocol(), ec);
  if (!ec) acceptor.bind(loopback, ec);
  if (!ec) acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec) return Result<IntroServer>::failure(ec.message());

  const auto random = secureRandomBytes(20);
  if (!random) {
    acceptor.close(ec);
    return Result<IntroServer>::failure("cryptographic random source failed");
  }
  server->routes().token = hexLower(*random);
  const std::string url =
      "http://127.0.0.1:" + std::to_string(acceptor.local_endpoint().port()) + "/intro?token=" + server->routes().token;
  auto running = std::make_shared<RunningServer>(std::move(server));
  return Result<IntroServer>::success({url, [running] { running->close(); }});
}

}  // namespace kestrimora
