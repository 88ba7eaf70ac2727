#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <cstdlib>
#include <list>
#include <thread>

#include "base/files.h"
#include "support/tls_gateway.h"

namespace kestrimora::testing {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
bool run(const std::string& command) { return std::system((command + " >/dev/null 2>&1").c_str()) == 0; }
}  // namespace

TestCertificates::TestCertificates(const std::string& dir) {
  caCert = joinPath(dir, "ca.pem");
  serverCert = joinPath(dir, "server.pem");
  serverKey = joinPath(dir, "server.key");
  untrustedCert = joinPath(dir, "untrusted.pem");
  untrustedKey = joinPath(dir, "untrusted.key");
  const std::string caKey = joinPath(dir, "ca.key");
  const std::string csr = joinPath(dir, "server.csr");
  const std::string ext = joinPath(dir, "server.ext");
  writeOwnerOnlyFile(ext, "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
                          "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  ok = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kestrimora-Test-CA -keyout " + caKey +
           " -out " + caCert) &&
       run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + serverKey + " -out " + csr) &&
       run("openssl x509 -req -in " + csr + " -CA " + caCert + " -CAkey " + caKey +
           " -CAcreateserial -days 2 -extfile " + ext + " -out " + serverCert) &&
       run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
           "subjectAltName=DNS:localhost -keyout " + untrustedKey + " -out " + untrustedCert);
}

struct TlsServer::Impl {
  Handler handler;
  asio::io_context io;
  ssl::context context{ssl::context::tls_server};
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  mutable std::mutex mutex;
  std::vector<RecordedRequest> requests;
  std::list<std::thread> workers;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  bool stopped = false;

  void serve(std::shared_ptr<tcp::socket> socket) {
    ssl::stream<tcp::socket&> stream(*socket, context);
    beast::error_code ec;
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    RecordedRequest recorded{std::string(request.method_string()), std::string(request.target()), {}};
    for (const auto& field : request) recorded.headers.emplace_back(field.name_string(), field.value());
    {
      std::lock_guard lock(mutex);
      requests.push_back(recorded);
    }
    const HttpReply reply = handler(recorded);
    http::response<http::string_body> response(static_cast<http::status>(reply.status), 11);
    for (const auto& [name, value] : reply.headers) response.set(name, value);
    response.body() = std::string(reply.bodyBytes());
    response.prepare_payload();
    response.keep_alive(false);
    http::write(stream, response, ec);
    stream.shutdown(ec);
  }
};

TlsServer::TlsServer(const std::string& certFile, const std::string& keyFile, Handler handler, unsigned short port,
                     const std::string& address)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->context.use_certificate_chain_file(certFile);
  impl_->context.use_private_key_file(keyFile, ssl::context::pem);
  const tcp::endpoint endpoint(asio::ip::make_address(address), port);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.set_option(tcp::acceptor::reuse_address(true));
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->acceptThread = std::thread([impl = impl_.get()] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl->io);
      beast::error_code ec;
      impl->acceptor.accept(*socket, ec);
      std::lock_guard lock(impl->mutex);
      if (ec || impl->stopped) return;
      impl->sockets.push_back(socket);
      impl->workers.emplace_back([impl, socket] { impl->serve(socket); });
    }
  });
}

TlsServer::~TlsServer() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  beast::error_code ignored;
  {
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(impl_->acceptor.local_endpoint(), ignored);
  }
  impl_->acceptThread.join();
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& socket : impl_->sockets) socket->shutdown(tcp::socket::shutdown_both, ignored), socket->close(ignored);
  }
  for (auto& worker : impl_->workers) worker.join();
}

unsigned short TlsServer::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<RecordedRequest> TlsServer::requests() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->requests;
}

struct ConnectProxy::Impl {
  asio::io_context io;
  tcp::acceptor acceptor{io};
  std::thread acceptThread;
  mutable std::mutex mutex;
  std::vector<std::string> targets;
  std::list<std::thread> workers;
  std::list<std::shared_ptr<tcp::socket>> sockets;
  bool stopped = false;

  void tunnel(std::shared_ptr<tcp::socket> client) {
    asio::streambuf head;
    beast::error_code ec;
    asio::read_until(*client, head, "\r\n\r\n", ec);
    if (ec) return;
    std::string request(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
    const std::string target = request.substr(8, request.find(' ', 8) - 8);  // "CONNECT host:port HTTP/1.1"
    {
      std::lock_guard lock(mutex);
      targets.push_back(target);
    }
    auto upstream = std::make_shared<tcp::socket>(io);
    const std::string port = target.substr(target.rfind(':') + 1);
    upstream->connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(std::stoi(port))}, ec);
    if (ec) return;
    {
      std::lock_guard lock(mutex);
      sockets.push_back(upstream);
    }
    asio::write(*client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
    const auto pump = [](tcp::socket& from, tcp::socket& to) {
      char chunk[8192];
      beast::error_code ec;
      for (;;) {
        const size_t n = from.read_some(asio::buffer(chunk), ec);
        if (ec) break;
        asio::write(to, asio::buffer(chunk, n), ec);
        if (ec) break;
      }
      to.shutdown(tcp::socket::shutdown_send, ec);
    };
    std::thread back([&] { pump(*upstream, *client); });
    pump(*client, *upstream);
    back.join();
  }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
  const tcp::endpoint endpoint(asio::ip::address_v4::loopback(), 0);
  impl_->acceptor.open(endpoint.protocol());
  impl_->acceptor.bind(endpoint);
  impl_->acceptor.listen();
  impl_->acceptThread = std::thread([impl = impl_.get()] {
    for (;;) {
      auto socket = std::make_shared<tcp::socket>(impl->io);
      beast::error_code ec;
      impl->acceptor.accept(*socket, ec);
      std::lock_guard lock(impl->mutex);
      if (ec || impl->stopped) return;
      impl->sockets.push_back(socket);
      impl->workers.emplace_back([impl, socket] { impl->tunnel(socket); });
    }
  });
}

ConnectProxy::~ConnectProxy() {
  {
    std::lock_guard lock(impl_->mutex);
    impl_->stopped = true;
  }
  beast::error_code ignored;
  {
    asio::io_context io;
    tcp::socket poke(io);
    poke.connect(impl_->acceptor.local_endpoint(), ignored);
  }
  impl_->acceptThread.join();
  {
    std::lock_guard lock(impl_->mutex);
    for (auto& socket : impl_->sockets) socket->shutdown(tcp::socket::shutdown_both, ignored), socket->close(ignored);
  }
  for (auto& worker : impl_->workers) worker.join();
}

unsigned short ConnectProxy::port() const { return impl_->acceptor.local_endpoint().port(); }

std::vector<std::string> ConnectProxy::targets() const {
  std::lock_guard lock(impl_->mutex);
  return impl_->targets;
}

}  // namespace kestrimora::testing
