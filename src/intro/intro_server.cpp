#include "intro/intro_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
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

// One connection: waits for the first byte of a request, reads the request within
// the header time-out, answers it, and goes on while the client keeps the
// connection alive. An idle connection has no time-out; it ends with the server,
// or earlier when the server runs out of descriptors.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server)
      : stream_(std::move(socket)), server_(std::move(server)) {}
  void start() { awaitRequest(); }
  bool idle() const { return idle_; }
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void awaitRequest();
  void readRequest();
  void answer(const http::request<http::string_body>* request);
  void end();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  HttpReply reply_;
  std::shared_ptr<void> response_;
  std::shared_ptr<Server> server_;
  bool idle_ = false;
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  explicit Server(IntroRoutes routes)
      : routes_(std::move(routes)), acceptor_(io_), acceptRetry_(io_), work_(io_.get_executor()) {}

  asio::io_context& io() { return io_; }
  tcp::acceptor& acceptor() { return acceptor_; }
  // Fixed before serving starts; the handlers only read it.
  IntroRoutes& routes() { return routes_; }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (!self->acceptor_.is_open()) return;  // the server was closed
      if (ec) return self->acceptLater(ec);
      auto session = std::make_shared<Session>(std::move(socket), self);
      self->sessions_.insert(session);
      session->start();
      self->accept();
    });
  }

  void forget(const std::shared_ptr<Session>& session) { sessions_.erase(session); }

  // Runs on the server's thread: drops the listener and every open connection,
  // and lets the serving loop end once their handlers have run.
  void closeAll() {
    beast::error_code ignored;
    acceptor_.close(ignored);
    acceptRetry_.cancel();
    for (const auto& session : sessions_) session->close();
    sessions_.clear();
    work_.reset();
  }

 private:
  // A failed accept (out of descriptors, or a connection reset before it was
  // taken) must not end the listener: idle connections make room when
  // descriptors ran out, and accepting resumes after a short pause.
  void acceptLater(const beast::error_code& ec) {
    if (ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system)
      closeIdleSessions();
    acceptRetry_.expires_after(kAcceptRetryPause);
    acceptRetry_.async_wait([self = shared_from_this()](beast::error_code) {
      if (self->acceptor_.is_open()) self->accept();
    });
  }

  void closeIdleSessions() {
    for (auto it = sessions_.begin(); it != sessions_.end();) {
      if (!(*it)->idle()) {
        ++it;
        continue;
      }
      (*it)->close();
      it = sessions_.erase(it);
    }
  }

  static constexpr std::chrono::milliseconds kAcceptRetryPause{50};

  IntroRoutes routes_;
  asio::io_context io_;
  tcp::acceptor acceptor_;
  asio::steady_timer acceptRetry_;
  // Keeps the serving loop alive while nothing is pending (between a failed
  // accept and its retry, for instance) until the server is closed.
  asio::executor_work_guard<asio::io_context::executor_type> work_;
  std::set<std::shared_ptr<Session>> sessions_;
};

void Session::awaitRequest() {
  parser_.reset();
  if (buffer_.size() > 0) return readRequest();  // a pipelined request is already here
  // The browser keeps its connections open for the whole session; an idle one
  // holds no buffer or parser.
  buffer_.shrink_to_fit();
  idle_ = true;
  stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
    self->idle_ = false;
    if (ec) return self->end();
    self->readRequest();
  });
}

// The header time-out counts from the first byte of the request.
void Session::readRequest() {
  parser_.emplace();
  stream_.expires_after(kReadHeaderTimeout);
  http::async_read(stream_, buffer_, *parser_, [self = shared_from_this()](beast::error_code ec, size_t) {
    self->stream_.expires_never();
    if (ec == http::error::end_of_stream || ec == beast::error::timeout || ec == asio::error::operation_aborted ||
        ec == asio::error::connection_reset || ec == asio::error::eof)
      return self->end();
    const auto& request = self->parser_->get();
    // A request that does not parse, or whose body length cannot be known (a
    // transfer coding other than chunked last), gets a clean error and the
    // connection ends, so that its body is never read as a request.
    if (ec || (request.count(http::field::transfer_encoding) && !self->parser_->chunked())) {
      self->reply_ = plainError(400, "400 Bad Request");
      return self->answer(nullptr);
    }
    try {
      self->reply_ = handleIntroRequest(
          self->server_->routes(), request.target(),
          ContentRequest{std::string(request.method_string()), field(request, http::field::range),
                         field(request, http::field::if_range), field(request, http::field::if_match),
                         field(request, http::field::if_none_match)});
    } catch (const std::exception&) {
      self->reply_ = plainError(500, "500 Internal Server Error");
    }
    self->answer(&request);
  });
}

std::shared_ptr<http::response<http::span_body<const char>>> responseFor(const HttpReply& reply, unsigned version,
                                                                         bool head, bool keepAlive) {
  auto response = std::make_shared<http::response<http::span_body<const char>>>();
  response->result(reply.status);
  response->version(version);
  for (const auto& [name, value] : reply.headers) response->set(name, value);
  const std::string_view body = reply.bodyBytes();
  if (!head) response->body() = http::span_body<const char>::value_type(body.data(), body.size());
  if (!reply.header("Content-Length") && reply.status != 204 && reply.status != 304)
    response->content_length(body.size());
  response->keep_alive(keepAlive);
  return response;
}

// `request` is null when it could not be read whole; the connection then ends.
void Session::answer(const http::request<http::string_body>* request) {
  const bool head = request && request->method() == http::verb::head;
  const bool keepAlive = request && request->keep_alive();
  const unsigned version = request ? request->version() : 11;
  std::shared_ptr<http::response<http::span_body<const char>>> response;
  try {
    response = responseFor(reply_, version, head, keepAlive);
  } catch (const std::exception&) {
    // A header the library refuses (a value over its size limit, for one).
    reply_ = plainError(500, "500 Internal Server Error");
    response = responseFor(reply_, version, head, keepAlive);
  }
  response_ = response;

  auto written = [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
    self->response_.reset();
    if (!ec && keepAlive) return self->awaitRequest();
    self->end();
  };
  if (head) {
    // The headers of a HEAD answer announce the body that a GET would get.
    auto serializer = std::make_shared<http::response_serializer<http::span_body<const char>>>(*response);
    http::async_write_header(stream_, *serializer,
                             [serializer, written](beast::error_code ec, size_t n) { written(ec, n); });
  } else {
    http::async_write(stream_, *response, written);
  }
}

void Session::end() {
  close();
  server_->forget(shared_from_this());
}

// Owns the serving thread; the last copy of the close operation closes the server
// if nobody did, so that no thread is ever left unjoined.
class RunningServer {
 public:
  explicit RunningServer(std::shared_ptr<Server> server) : server_(std::move(server)) {
    server_->accept();
    thread_ = std::thread([server = server_] {
      // No exception may end the serving thread (and with it the process): a
      // handler that threw loses its connection, and serving goes on.
      for (;;) {
        try {
          server->io().run();
          return;
        } catch (const std::exception&) {
        }
      }
    });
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
