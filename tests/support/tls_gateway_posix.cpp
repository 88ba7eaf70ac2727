/*
 * Makes throwaway certificates by running the openssl command, serves HTTPS with them, and tunnels
 * CONNECT requests to loopback ports. The TLS server and the proxy are built alike: an AcceptLoop
 * passes each accepted socket to a callback on the heap-held Impl, which records what it was asked
 * for in a Recorder that the public accessors read. The TLS side handles one request per
 * connection, and headers that the handler puts on its reply choose between a full, a slow, a
 * shortened and a stalled answer. The certificate files must exist before a TlsServer is
 * constructed, since its constructor loads them.
 */
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <csignal>
#include <cstdlib>
#include <list>
#include <optional>
#include <sstream>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "support/accept_loop.h"
#include "support/tls_gateway.h"

namespace kestrimora::testing {

namespace asio = boost::asio;
namespace ssl = asio::ssl;
namespace beast = boost::beast;
namespace http = beast::http;
using asio::ip::tcp;

namespace {
// True only for exit status 0. The output is discarded, so a failing openssl call shows in the
// result alone.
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
  // By default, openssl x509 -req copies no extensions from the signing request, so the names that
  // a client checks the server against have to come from this file.
  writeOwnerOnlyFile(
      ext,
      "subjectAltName=DNS:localhost,DNS:*.kestrimora.test,IP:127.0.0.1,IP:127.0.0.2\nbasicConstraints=CA:FALSE\n"
      "keyUsage=digitalSignature,keyEncipherment\nextendedKeyUsage=serverAuth\n");
  // The order matters: the CA has to exist before it can sign the server's request. The && chain
  // stops at the first failure and leaves ok false. The last certificate is signed with its own
  // key, so a client that trusts just ca.pem refuses it.
  ok = run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Kestrimora-Test-CA -keyout " + caKey +
           " -out " + caCert) &&
       run("openssl req -newkey rsa:2048 -nodes -subj /CN=localhost -keyout " + serverKey + " -out " + csr) &&
       run("openssl x509 -req -in " + csr + " -CA " + caCert + " -CAkey " + caKey +
           " -CAcreateserial -days 2 -extfile " + ext + " -out " + serverCert) &&
       run("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=localhost -addext "
           "subjectAltName=DNS:localhost,DNS:*.kestrimora.test -keyout " +
           untrustedKey + " -out " + untrustedCert);
}

struct TlsServer::Impl {
  Handler handler;
  ssl::context context{ssl::context::tls_server};
  Recorder<RecordedRequest> requests;
  // Declared last and therefore destroyed first, while the handler, context and recorder that its
  // callback uses still exist.
  std::unique_ptr<AcceptLoop> loop;

  void serve(tcp::socket& socket) {
    ssl::stream<tcp::socket&> stream(socket, context);
    beast::error_code ec;
    stream.handshake(ssl::stream_base::server, ec);
    if (ec) return;
    beast::flat_buffer buffer;
    http::request<http::string_body> request;
    http::read(stream, buffer, request, ec);
    if (ec) return;
    const RecordedRequest recorded = recordedRequest(request);
    // Recorded before the handler runs and before any pause, so a test can see the request while
    // its answer is still held back. Connections that fail the handshake or send no readable
    // request are not recorded.
    requests.add(recorded);
    HttpReply reply = handler(recorded);
    if (const std::string* drip = reply.header(kDripHeader)) {
      // A slow server: the header block goes out a line at a time, then nothing.
      const std::chrono::milliseconds pause(std::stoi(*drip));
      // The pause is parsed by now, because this erase destroys the string that drip points to. It
      // also keeps the test header from reaching the client.
      std::erase_if(reply.headers, [](const auto& header) { return header.first == kDripHeader; });
      std::ostringstream serialized;
      serialized << responseOf(reply, 11, false).base();
      std::istringstream lines(serialized.str());
      for (std::string line; std::getline(lines, line);) {
        // getline removed the "\n" but left the "\r", so adding "\n" restores the CRLF ending.
        asio::write(stream, asio::buffer(line + "\n"), ec);
        if (ec) return;
        std::this_thread::sleep_for(pause);
      }
      std::this_thread::sleep_for(std::chrono::seconds(3));
      return;
    }
    // An answer sent in part: cut short (then ended), or stalled (then held open).
    const auto take = [&](const char* name) -> std::optional<size_t> {
      const std::string* value = reply.header(name);
      if (!value) return std::nullopt;
      const size_t count = std::stoul(*value);
      // Has to follow the parsing, as value points into the entry erased here.
      std::erase_if(reply.headers, [&](const auto& header) { return header.first == name; });
      return count;
    };
    // Both headers come off before the reply is serialized. If a reply has both, the cut sets how
    // much is sent and the stall keeps the connection open afterwards.
    const auto cut = take(kCutHeader);
    const auto stall = take(kStallHeader);
    if (cut || stall) {
      std::ostringstream serialized;
      serialized << responseOf(reply, 11, false);
      const std::string whole = serialized.str();
      // For an answer of 1000 bytes, a cut of 10 sends 990 and a stall of 300 sends 300. The min
      // keeps a larger count in range: a cut of 2000 sends nothing instead of wrapping below zero.
      const size_t sent = cut ? whole.size() - std::min(*cut, whole.size()) : std::min(*stall, whole.size());
      asio::write(stream, asio::buffer(whole.substr(0, sent)), ec);
      if (stall) {
        char ignored[512];
        while (!ec) stream.read_some(asio::buffer(ignored), ec);  // until the client leaves
        return;
      }
      stream.shutdown(ec);
      return;
    }
    http::write(stream, responseOf(reply, 11, false), ec);
    stream.shutdown(ec);
  }
};

TlsServer::TlsServer(const std::string& certFile, const std::string& keyFile, Handler handler, unsigned short port,
                     const std::string& address)
    : impl_(std::make_unique<Impl>()) {
  impl_->handler = std::move(handler);
  impl_->context.use_certificate_chain_file(certFile);
  impl_->context.use_private_key_file(keyFile, ssl::context::pem);
  // Created last, so that the handler and certificates are in place for the first connection.
  impl_->loop = std::make_unique<AcceptLoop>(address, port, [impl = impl_.get()](tcp::socket& s) { impl->serve(s); });
}

TlsServer::~TlsServer() = default;

unsigned short TlsServer::port() const { return impl_->loop->port(); }

std::vector<RecordedRequest> TlsServer::requests() const { return impl_->requests.all(); }

struct ConnectProxy::Impl {
  Recorder<std::string> targets;
  std::unique_ptr<AcceptLoop> loop;

  void tunnel(tcp::socket& client) {
    asio::streambuf head;
    beast::error_code ec;
    asio::read_until(client, head, "\r\n\r\n", ec);
    if (ec) return;
    const std::string request(asio::buffers_begin(head.data()), asio::buffers_end(head.data()));
    // The method and its space take 8 characters. In "CONNECT localhost:8443 HTTP/1.1" the next
    // space is at 22, so 14 characters are taken: "localhost:8443".
    const std::string target = request.substr(8, request.find(' ', 8) - 8);  // "CONNECT host:port HTTP/1.1"
    targets.add(target);
    const auto upstream = loop->newSocket();
    const std::string port = target.substr(target.rfind(':') + 1);
    // Only the port of the target counts. The host is recorded but never resolved, so a made-up
    // test name still reaches a server on this machine.
    upstream->connect({asio::ip::address_v4::loopback(), static_cast<unsigned short>(std::stoi(port))}, ec);
    if (ec) return;
    asio::write(client, asio::buffer(std::string("HTTP/1.1 200 Connection established\r\n\r\n")), ec);
    const auto pump = [](tcp::socket& from, tcp::socket& to) {
      char chunk[8192];
      beast::error_code ec;
      for (;;) {
        const size_t n = from.read_some(asio::buffer(chunk), ec);
        if (ec) break;
        asio::write(to, asio::buffer(chunk, n), ec);
        if (ec) break;
      }
      // Closes the sending side alone: the receiver sees the end of the data, while the other
      // direction can still deliver what it has left.
      to.shutdown(tcp::socket::shutdown_send, ec);
    };
    // Each direction needs its own blocking loop. This thread refers to locals of this call, so it
    // is joined before they go away.
    std::thread back([&] { pump(*upstream, client); });
    pump(client, *upstream);
    back.join();
  }
};

ConnectProxy::ConnectProxy() : impl_(std::make_unique<Impl>()) {
  impl_->loop = std::make_unique<AcceptLoop>("127.0.0.1", 0, [impl = impl_.get()](tcp::socket& s) { impl->tunnel(s); });
}

ConnectProxy::~ConnectProxy() = default;

unsigned short ConnectProxy::port() const { return impl_->loop->port(); }

std::vector<std::string> ConnectProxy::targets() const { return impl_->targets.all(); }

void waitForTermination() {
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGINT);
  // sigwait requires its signals to be blocked in the calling thread beforehand.
  sigprocmask(SIG_BLOCK, &signals, nullptr);
  int received = 0;
  sigwait(&signals, &received);
}

}  // namespace kestrimora::testing
