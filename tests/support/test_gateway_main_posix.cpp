// Test helper for the Windows tests: the loopback HTTPS gateway, a gateway with
// an untrusted certificate and a CONNECT proxy, run natively while the Windows
// tests reach them from Wine, the installer test's update feed, the loopback
// build's gateway mirror, and the listed launcher's resolver and mirror. Writes "<gateway> <untrusted> <proxy>" ports
// to <dir>/gateway.info (and the test CA to <dir>/ca.der), appends every request the gateway gets to
// <dir>/requests.txt, then serves until killed. The feed serves the files of <dir>/feed/; one with a "<name>.stall"
// file beside it stalls after its first 64 KiB.
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include <mutex>

#include "base/append_file.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/gateway_scenarios.h"
#include "support/tls_gateway.h"

int main(int argc, char** argv) {
  using namespace kestrimora;
  if (argc != 2) return 2;
  const std::string dir = argv[1];
  createPrivateDirectories(dir);
  testing::TestCertificates certificates(dir);
  if (!certificates.ok) return 3;
  if (std::system(
          ("openssl x509 -in " + certificates.caCert + " -outform der -out " + joinPath(dir, "ca.der")).c_str()) != 0)
    return 4;
  unsigned short port = 0;
  const auto requests = AppendFile::open(joinPath(dir, "requests.txt"));
  std::mutex requestsLock;
  testing::TlsServer gateway(certificates.serverCert, certificates.serverKey, [&](const testing::RecordedRequest& r) {
    {
      std::lock_guard lock(requestsLock);
      if (requests) requests->write(testing::requestLine(r));
    }
    return testing::gatewayScenario(r, port);
  });
  port = gateway.port();
  testing::TlsServer untrusted(certificates.untrustedCert, certificates.untrustedKey,
                               [](const testing::RecordedRequest&) { return HttpReply{}; });
  const std::string feedDir = joinPath(dir, "feed");
  testing::TlsServer feed(
      certificates.serverCert, certificates.serverKey,
      [&](const testing::RecordedRequest& r) {
        const std::string path = r.target.substr(0, r.target.find('?'));
        const std::string name = path.substr(std::min(path.size(), std::string_view("/feed/").size()));
        if (!path.starts_with("/feed/") || name.empty() || name.find_first_of("/\\") != std::string::npos ||
            name.front() == '.')
          return plainError(404, "not found");
        const auto bytes = readWholeFile(joinPath(feedDir, name), 64 << 20);
        if (!bytes) return plainError(404, "not found");
        HttpReply reply;
        reply.body = *bytes;
        // A file with a "<name>.stall" beside it stalls after its first 64 KiB.
        if (pathKind(joinPath(feedDir, name + ".stall")) == PathKind::File) reply.set(testing::kStallHeader, "65536");
        return reply;
      },
      testing::kUpdateFeedPort);
  const auto toMirrored = [&](const testing::RecordedRequest&) {
    HttpReply reply;
    reply.status = 302;
    reply.set("Location", "https://gateway.kestrimora.test:" + std::to_string(port) + "/mirrored");
    return reply;
  };
  testing::TlsServer mirror(certificates.serverCert, certificates.serverKey, toMirrored, testing::kLoopbackMirrorPort);
  // The listed launcher's resolver, answering with the record that the start
  // script wrote to <dir>/list, and the mirror that record names (on port 443
  // of a private network; outside one, there is none).
  const std::string record = joinPath(dir, "list/list-record.txt");
  testing::TlsServer resolver(
      certificates.serverCert, certificates.serverKey,
      [&](const testing::RecordedRequest& r) { return testing::listResolverAnswer(r, record); },
      testing::kListResolverPort);
  std::unique_ptr<testing::TlsServer> listed;
  try {
    listed = std::make_unique<testing::TlsServer>(certificates.serverCert, certificates.serverKey, toMirrored, 443,
                                                  testing::kListedMirrorAddress);
  } catch (const std::exception&) {
  }
  testing::ConnectProxy proxy;
  const std::string info = joinPath(dir, "gateway.info");
  writeOwnerOnlyFile(info + ".tmp", std::to_string(port) + " " + std::to_string(untrusted.port()) + " " +
                                        std::to_string(proxy.port()) + "\n");
  renameReplacing(info + ".tmp", info);
  testing::waitForTermination();
  std::_Exit(0);  // the servers' threads end with the process
}
