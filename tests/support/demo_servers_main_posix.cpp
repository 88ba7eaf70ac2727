// The loopback world of the demo and of the Linux end-to-end test: the site's
// HTTPS gateway on the loopback build's fixed address, redirecting to a small
// HTTPS site at "site.kestrimora.test" on 127.0.0.2 (its callers name it in a
// private /etc/hosts: the site-address rule refuses every loopback address, in
// whatever form a browser writes it), and an endpoint that the connectivity probe reaches
// (left out with --offline). With --gateway-blocked the gateway's address is a
// black hole (connections complete, nothing ever answers) and the loopback
// build's mirror answers instead. With --listed the gateway is a black hole too,
// and no built-in mirror answers: the listed launcher's resolver serves the
// record of <dir>/list-record.txt, whose mirror answers at 127.0.0.5:443.
// With --popups the gateway leads to "/popups", a
// page of the kind a hostile site serves: three shared workers with names of
// 400 KB, a popup opened by each click on its left half, and a click on its
// right half that moves the page itself to "/after". Certificates of a throwaway CA go to <dir>;
// writes <dir>/ready and serves until SIGTERM.
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>

#include "base/files.h"
#include "base/paths.h"
#include "support/gateway_scenarios.h"
#include "support/tls_gateway.h"

int main(int argc, char** argv) {
  using namespace kestrimora;
  if (argc < 2) return 2;
  const std::string dir = argv[1];
  const std::string mode = argc > 2 ? argv[2] : "";
  const bool offline = mode == "--offline", listed = mode == "--listed",
             blocked = mode == "--gateway-blocked" || listed, popups = mode == "--popups";
  createPrivateDirectories(dir);
  testing::TestCertificates certificates(dir);
  if (!certificates.ok) return 3;
  constexpr unsigned short kGatewayPort = 47443;  // the loopback build's gateway address
  constexpr unsigned short kProbePort = 47444;    // its first probe endpoint
  constexpr unsigned short kMirrorPort = 47448;   // its mirror
  const std::string site = "https://site.kestrimora.test:" + std::to_string(kGatewayPort);
  const auto redirectTo = [](const std::string& location) {
    return [location](const testing::RecordedRequest&) {
      HttpReply reply;
      reply.status = 302;
      reply.set("Location", location);
      return reply;
    };
  };
  std::unique_ptr<testing::TlsServer> gateway, mirror, resolver;
  if (blocked) {
    const int hole = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(kGatewayPort);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(hole, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 || ::listen(hole, 64) != 0)
      return 4;
    mirror = std::make_unique<testing::TlsServer>(certificates.serverCert, certificates.serverKey,
                                                  redirectTo(site + "/mirrored"), listed ? 443 : kMirrorPort,
                                                  listed ? testing::kListedMirrorAddress : "127.0.0.1");
    if (listed)
      resolver = std::make_unique<testing::TlsServer>(
          certificates.serverCert, certificates.serverKey,
          [record = joinPath(dir, "list-record.txt")](const testing::RecordedRequest& r) {
            return testing::listResolverAnswer(r, record);
          },
          testing::kListResolverPort);
  } else {
    gateway = std::make_unique<testing::TlsServer>(certificates.serverCert, certificates.serverKey,
                                                   redirectTo(site + (popups ? "/popups" : "/welcome")), kGatewayPort);
  }
  testing::TlsServer pages(
      certificates.serverCert, certificates.serverKey,
      [&](const testing::RecordedRequest& request) {
        HttpReply reply;
        if (request.target == "/worker.js") {
          reply.set("Content-Type", "text/javascript");
          reply.body = std::string("onconnect = () => {};");
          return reply;
        }
        reply.set("Content-Type", "text/html; charset=utf-8");
        if (request.target == "/popups") {
          reply.body = std::string(
              "<!doctype html><title>Popups</title><body style=\"margin:0;height:100vh\"><script>"
              "for (let i = 0; i < 3; i++) new SharedWorker('/worker.js', {name: 'w' + i + 'n'.repeat(400000)});"
              "let clicks = 0;"
              "document.body.onclick = (e) => {"
              "  if (e.clientX >= innerWidth / 2) { location = '/after'; return; }"
              "  clicks++;"
              "  window.open('/popup' + clicks, 'popup' + clicks, 'popup,width=300,height=200,left=0,top=0');"
              "};</script>");
          return reply;
        }
        if (request.target.starts_with("/popup")) {
          reply.body = "<!doctype html><title>Popup " + request.target.substr(6) + "</title><p>popup";
          return reply;
        }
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
