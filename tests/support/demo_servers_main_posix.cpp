// The loopback world of the demo and of the Linux end-to-end test: the site's
// HTTPS gateway on the loopback build's fixed address, redirecting to a small
// HTTPS site on 127.0.0.2 (a loopback host that the site-address rule accepts,
// also after a browser has written it in its canonical form), and an endpoint that the connectivity probe reaches
// (left out with --offline). Certificates of a throwaway CA go to <dir>; writes
// <dir>/ready and serves until SIGTERM.
#include <csignal>
#include <cstdlib>

#include "base/files.h"
#include "base/paths.h"
#include "support/tls_gateway.h"

int main(int argc, char** argv) {
  using namespace kestrimora;
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const bool offline = argc > 2 && std::string(argv[2]) == "--offline";
  createPrivateDirectories(dir);
  testing::TestCertificates certificates(dir);
  if (!certificates.ok) return 3;
  constexpr unsigned short kGatewayPort = 47443;  // the loopback build's gateway address
  constexpr unsigned short kProbePort = 47444;    // its first probe endpoint
  const std::string site = "https://127.0.0.2:" + std::to_string(kGatewayPort);
  testing::TlsServer gateway(
      certificates.serverCert, certificates.serverKey,
      [&](const testing::RecordedRequest&) {
        HttpReply reply;
        reply.status = 302;
        reply.set("Location", site + "/welcome");
        return reply;
      },
      kGatewayPort);
  testing::TlsServer pages(
      certificates.serverCert, certificates.serverKey,
      [&](const testing::RecordedRequest& request) {
        HttpReply reply;
        reply.set("Content-Type", "text/html; charset=utf-8");
        reply.body = std::string(
                         "<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\"><title>Kestrimora "
                         "site</title>"
                         "<style>body{margin:0;height:100vh;display:flex;align-items:center;justify-content:center;"
                         "background:#f4f1ea;font:32px DejaVu Sans,sans-serif;color:#16335c}</style></head>"
                         "<body><div>سایت Kestrimora &mdash; ") +
                     request.target + "</div></body></html>";
        return reply;
      },
      kGatewayPort, "127.0.0.2");
  std::unique_ptr<testing::LoopbackServer> probe;
  if (!offline)
    probe = std::make_unique<testing::LoopbackServer>([](const testing::RecordedRequest&) { return HttpReply{}; },
                                                      "127.0.0.1", kProbePort);
  writeOwnerOnlyFile(joinPath(dir, "ready"), "ready\n");
  testing::waitForTermination();
  std::_Exit(0);
}
