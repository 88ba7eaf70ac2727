#pragma once
// Test-only HTTPS pieces on loopback: a certificate authority made fresh for the
// run (never stored in the repository, never added to the machine's trust), a TLS
// server whose handler answers each request, and a CONNECT proxy.
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "intro/http_reply.h"
#include "support/loopback_server.h"

namespace kestrimora::testing {

// Files of a throwaway CA and of a server certificate for "localhost", the
// names under "kestrimora.test", 127.0.0.1 and 127.0.0.2 that it signed, plus a
// self-signed one for the same names that nobody trusts.
struct TestCertificates {
  explicit TestCertificates(const std::string& dir);
  std::string caCert, serverCert, serverKey, untrustedCert, untrustedKey;
  bool ok = false;
};

// A reply carrying this header (its value a pause in milliseconds) is sent one
// header line at a time with that pause after each; the connection then stays
// silent for three seconds and ends without a body.
inline constexpr const char* kDripHeader = "X-Test-Drip-Ms";
// A reply carrying this header (its value a count of bytes) is sent without its
// last bytes, and the connection then ends: a body cut short of its length.
inline constexpr const char* kCutHeader = "X-Test-Cut-Bytes";
// A reply carrying this header (its value a count of bytes) is sent up to that
// many bytes of the whole answer, headers included; the connection then stays
// silent until the client leaves (or the server stops): a stalled transfer.
inline constexpr const char* kStallHeader = "X-Test-Stall-After-Bytes";

class TlsServer {
 public:
  using Handler = std::function<HttpReply(const RecordedRequest&)>;
  TlsServer(const std::string& certFile, const std::string& keyFile, Handler handler, unsigned short port = 0,
            const std::string& address = "127.0.0.1");
  ~TlsServer();
  unsigned short port() const;
  std::vector<RecordedRequest> requests() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// Tunnels CONNECT requests to loopback ports; remembers their targets.
class ConnectProxy {
 public:
  ConnectProxy();
  ~ConnectProxy();
  unsigned short port() const;
  std::vector<std::string> targets() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// For the helper programs: blocks until SIGTERM or SIGINT arrives.
void waitForTermination();

}  // namespace kestrimora::testing
