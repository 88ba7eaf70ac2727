#include "intro/intro_server.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <algorithm>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "base/encoding.h"
#include "base/random.h"
#include "base/thread_name.h"

namespace kestrimora {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

using Clock = std::chrono::steady_clock;

// A request body is read and dropped: no route takes one, and keeping it would
// let a client hold memory.
struct DiscardedBody {
  struct value_type {};
  struct reader {
    template <bool isRequest, class Fields>
    reader(http::header<isRequest, Fields>&, value_type&) {}
    void init(const boost::optional<std::uint64_t>&, beast::error_code& ec) { ec = {}; }
    template <class Buffers>
    size_t put(const Buffers& buffers, beast::error_code& ec) {
      ec = {};
      return asio::buffer_size(buffers);
    }
    void finish(beast::error_code& ec) { ec = {}; }
  };
};
using Request = http::request<DiscardedBody>;

// An answer's body as the pieces of HttpReply::bodyPieces, sent one after the
// other without being copied together: the views stay valid while the
// session holds its reply.
struct PiecesBody {
  using value_type = std::vector<std::string_view>;
  static std::uint64_t size(const value_type& pieces) {
    std::uint64_t total = 0;
    for (std::string_view piece : pieces) total += piece.size();
    return total;
  }
  class writer {
   public:
    using const_buffers_type = asio::const_buffer;
    template <bool isRequest, class Fields>
    writer(const http::header<isRequest, Fields>&, const value_type& pieces) : pieces_(pieces) {}
    void init(beast::error_code& ec) { ec = {}; }
    boost::optional<std::pair<const_buffers_type, bool>> get(beast::error_code& ec) {
      ec = {};
      while (next_ < pieces_.size() && pieces_[next_].empty()) ++next_;
      if (next_ == pieces_.size()) return boost::none;
      const std::string_view piece = pieces_[next_++];
      return std::make_pair(asio::const_buffer(piece.data(), piece.size()), next_ < pieces_.size());
    }

   private:
    const value_type& pieces_;
    size_t next_ = 0;
  };
};
using Response = http::response<PiecesBody>;

constexpr size_t kBodyLimit = 1 << 20;
// Room for a request's line and headers and what arrives with them.
constexpr size_t kReadBufferLimit = 64 * 1024;
constexpr int kSendBufferSize = 64 * 1024;

std::optional<std::string> field(const Request& request, http::field name) {
  const auto found = request.find(name);
  if (found == request.end()) return std::nullopt;
  return std::string(found->value());
}

class Server;

// One connection: its first request must arrive whole within the header
// time-out from the accept; later ones are awaited without a time-out while the
// client keeps the connection alive, and then read within the same time-out.
// An answer that makes no progress for the write time-out ends it.
class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(tcp::socket socket, std::shared_ptr<Server> server)
      : stream_(std::move(socket)), buffer_(kReadBufferLimit), server_(std::move(server)) {}
  void start() { readRequest(); }
  // Since when the connection has been on its current request: waiting for it,
  // reading it or answering it. A client that stops reading an answer, or
  // never finishes a request, grows old here.
  Clock::time_point busySince() const { return busySince_; }
  void close() {
    beast::error_code ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.socket().close(ignored);
  }

 private:
  void awaitRequest();
  void readRequest();
  void answer(const Request* request);
  void writeSome(bool keepAlive);
  void end();

  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  std::optional<http::request_parser<DiscardedBody>> parser_;
  HttpReply reply_;
  std::shared_ptr<Response> response_;
  std::shared_ptr<http::response_serializer<PiecesBody>> serializer_;
  bool headOnly_ = false;
  std::shared_ptr<Server> server_;
  Clock::time_point busySince_ = Clock::now();
};

class Server : public std::enable_shared_from_this<Server> {
 public:
  explicit Server(IntroServerState routes)
      : routes_(std::move(routes)), acceptor_(io_), acceptRetry_(io_), work_(io_.get_executor()) {}

  asio::io_context& io() { return io_; }
  tcp::acceptor& acceptor() { return acceptor_; }
  // Fixed before serving starts; the handlers only read it.
  IntroServerState& routes() { return routes_; }

  void accept() {
    acceptor_.async_accept([self = shared_from_this()](beast::error_code ec, tcp::socket socket) {
      if (!self->acceptor_.is_open()) return;  // the server was closed
      if (ec) return self->acceptLater(ec);
      // A small send buffer bounds what the system holds for a client that
      // does not read, and lets such a client be seen to stall at once.
      beast::error_code ignored;
      socket.set_option(asio::socket_base::send_buffer_size(kSendBufferSize), ignored);
      if (self->sessions_.size() >= kMaxConnections) self->makeRoom();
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
  // At the limit, or out of descriptors, the connection that has been longest
  // on one request gives way to the new one: a client that stopped reading or
  // never finished its request goes before one that is being served.
  bool makeRoom() {
    const auto stalled = std::min_element(sessions_.begin(), sessions_.end(),
                                          [](const auto& a, const auto& b) { return a->busySince() < b->busySince(); });
    if (stalled == sessions_.end()) return false;
    (*stalled)->close();
    sessions_.erase(stalled);
    return true;
  }

  // A failed accept (out of descriptors, or a connection reset before it was
  // taken) must not end the listener: the most stalled connection makes room
  // when descriptors ran out, and accepting resumes at once, or after a short
  // pause when there was nothing to close.
  void acceptLater(const beast::error_code& ec) {
    if ((ec == asio::error::no_descriptors || ec == boost::system::errc::too_many_files_open_in_system) && makeRoom())
      return accept();
    acceptRetry_.expires_after(kAcceptRetryPause);
    acceptRetry_.async_wait([self = shared_from_this()](beast::error_code) {
      if (self->acceptor_.is_open()) self->accept();
    });
  }

  static constexpr std::chrono::milliseconds kAcceptRetryPause{50};

  IntroServerState routes_;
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
  busySince_ = Clock::now();
  if (buffer_.size() > 0) return readRequest();  // a pipelined request is already here
  // The browser keeps its connections open for the whole session; an idle one
  // holds no buffer or parser.
  buffer_.shrink_to_fit();
  stream_.socket().async_wait(tcp::socket::wait_read, [self = shared_from_this()](beast::error_code ec) {
    if (ec) return self->end();
    self->readRequest();
  });
}

void Session::readRequest() {
  parser_.emplace();
  parser_->body_limit(kBodyLimit);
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

std::shared_ptr<Response> responseFor(const HttpReply& reply, unsigned version, bool head, bool keepAlive) {
  auto response = std::make_shared<Response>();
  response->result(reply.status);
  response->version(version);
  for (const auto& [name, value] : reply.headers) response->set(name, value);
  if (!head) response->body() = reply.bodyPieces();
  if (!reply.header("Content-Length") && reply.status != 204 && reply.status != 304)
    response->content_length(reply.bodySize());
  response->keep_alive(keepAlive);
  return response;
}

// `request` is null when it could not be read whole; the connection then ends.
void Session::answer(const Request* request) {
  headOnly_ = request && request->method() == http::verb::head;
  const bool keepAlive = request && request->keep_alive();
  const unsigned version = request ? request->version() : 11;
  try {
    response_ = responseFor(reply_, version, headOnly_, keepAlive);
  } catch (const std::exception&) {
    // A header the library refuses (a value over its size limit, for one).
    reply_ = plainError(500, "500 Internal Server Error");
    response_ = responseFor(reply_, version, headOnly_, keepAlive);
  }
  serializer_ = std::make_shared<http::response_serializer<PiecesBody>>(*response_);
  writeSome(keepAlive);
}

// The answer goes out piece by piece, each piece within the write time-out, so
// that a client that stops reading is dropped while one that reads slowly is not.
// The headers of a HEAD answer announce the body that a GET would get.
void Session::writeSome(bool keepAlive) {
  stream_.expires_after(kWriteStallTimeout);
  http::async_write_some(stream_, *serializer_, [self = shared_from_this(), keepAlive](beast::error_code ec, size_t) {
    self->stream_.expires_never();
    if (ec) return self->end();
    const bool done = self->headOnly_ ? self->serializer_->is_header_done() : self->serializer_->is_done();
    if (!done) return self->writeSome(keepAlive);
    self->serializer_.reset();
    self->response_.reset();
    if (keepAlive) return self->awaitRequest();
    self->end();
  });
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
      nameThisThread("intro-server");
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

Result<IntroServer> serveApp(LauncherLog& log, const std::string& target, IntroWalk walk) {
  auto server =
      std::make_shared<Server>(IntroServerState{"", target, log, std::make_shared<LinesWritten>(), std::move(walk)});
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
