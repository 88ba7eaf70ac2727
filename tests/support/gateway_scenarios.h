#pragma once
// The test gateway's behaviour by path, shared by the native gateway tests and
// the gateway helper that the Windows tests reach from Wine. Redirect targets use
// "gateway.kestrimora.test", a site host that the loopback build names, so that
// its final addresses count although it leads to loopback.
#include <chrono>
#include <string>
#include <thread>

#include "base/files.h"
#include "intro/http_reply.h"
#include "site/dns_message.h"
#include "support/dns_answer.h"
#include "support/loopback_server.h"
#include "support/tls_gateway.h"

namespace kestrimora::testing {

// The gateway helper also serves the files of its folder's "feed/" at this
// fixed port, the update feed built into the installer test's releases.
inline constexpr unsigned short kUpdateFeedPort = 47458;
// And, at the loopback build's mirror address, a mirror that sends every
// request to the gateway's "/mirrored".
inline constexpr unsigned short kLoopbackMirrorPort = 47448;

// The listed launcher (tests/CMakeLists.txt) knows no mirror of its own: it
// asks this loopback DNS-over-HTTPS resolver for the signed list's TXT record,
// whose test mirror lives on port 443 of a name that the private /etc/hosts
// puts on this address.
inline constexpr unsigned short kListResolverPort = 47449;
inline constexpr const char* kListName = "_list.kestrimora.test";
inline constexpr const char* kListedMirror = "https://listed.kestrimora.test/open";
inline constexpr const char* kListedMirrorAddress = "127.0.0.5";

// The resolver's answer: the TXT record that `recordFile` holds (its
// character-strings one per line, as scripts/release writes them) for the
// list's name, NXDOMAIN for any other or while there is no record.
inline HttpReply listResolverAnswer(const RecordedRequest& request, const std::string& recordFile) {
  const auto query = dnsQueryOf(request.target);
  if (!query || query->size() < 12) return plainError(400, "no DNS query");
  std::string text;  // the record's strings, joined
  for (const char c : readWholeFile(recordFile).value_or(""))
    if (c != '\n') text += c;
  HttpReply reply;
  reply.set("Content-Type", "application/dns-message");
  const bool listName = *query == txtQuery(kListName);  // the launcher's query for the list's name
  reply.body = listName && !text.empty() ? dnsTxtAnswer(*query, {text}) : dnsTxtAnswer(*query, {}, 3);
  return reply;
}

// The names of the gateway's world, for a private /etc/hosts (scripts/private-network
// gives the Windows suite the same): the gateway's own, and one planted by a
// page that leads to this machine without being named by the build.
inline constexpr const char* kGatewayWorldHosts =
    "127.0.0.1 gateway.kestrimora.test\n127.0.0.1 planted.kestrimora.test\n127.0.0.5 listed.kestrimora.test\n";

inline HttpReply gatewayScenario(const RecordedRequest& request, unsigned short port) {
  const std::string origin = "https://gateway.kestrimora.test:" + std::to_string(port);
  const std::string path = request.target.substr(0, request.target.find('?'));
  HttpReply reply;
  const auto redirect = [&](unsigned status, const std::string& location) {
    reply.status = status;
    reply.set("Location", location);
    return reply;
  };
  if (path == "/plain" || path == "/site" || path == "/mirrored") return reply;
  if (path == "/chain") {
    reply.set("Set-Cookie", "ks=hop1; Path=/");
    return redirect(302, origin + "/hop2");
  }
  if (path == "/hop2") {
    if (request.header("Cookie").find("ks=hop1") == std::string::npos) reply.status = 400;
    return reply.status == 400 ? reply : redirect(301, "/hop3");
  }
  if (path == "/hop3") return redirect(307, "/site?from=chain");
  if (path == "/to404") return redirect(302, "/missing");
  if (path == "/to500") return redirect(302, "/boom");
  if (path == "/boom") return reply.status = 500, reply;
  if (path == "/to-http") return redirect(302, "http://gateway.kestrimora.test:" + std::to_string(port) + "/site");
  if (path.rfind("/loop", 0) == 0) return redirect(302, "/loop" + std::to_string(std::stoi("0" + path.substr(5)) + 1));
  if (path == "/to-localhost") return redirect(302, "https://localhost:" + std::to_string(port) + "/site");
  if (path == "/to-planted") return redirect(302, "https://planted.kestrimora.test:" + std::to_string(port) + "/site");
  if (path == "/to-userinfo")
    return redirect(302, "https://user@gateway.kestrimora.test:" + std::to_string(port) + "/site");
  if (path == "/to304") return redirect(302, "/notmodified");
  if (path == "/notmodified") return reply.status = 304, reply;
  if (path == "/to-bare301") return redirect(302, "/bare");
  if (path == "/bare") return reply.status = 301, reply;
  if (path == "/to-upper-https")
    return redirect(302, "HTTPS://gateway.kestrimora.test:" + std::to_string(port) + "/site");
  if (path == "/to-raw-brackets") return redirect(302, "/site?f[a]=1|2");
  if (path == "/to-persian") return redirect(302, "/site?q=خانه تازه");
  if (path == "/to-fragment") return redirect(302, "/site?x=1#part");
  if (path == "/to-carriage-return") return redirect(302, "/a\rb");
  if (path == "/drip") {
    for (int i = 0; i < 15; ++i) reply.set("X-Filler-" + std::to_string(i), "x");
    reply.set(kDripHeader, "200");  // three seconds for the whole header block
    return redirect(302, "/site");
  }
  if (path == "/continue") {
    reply.set(kDripHeader, "0");
    return reply.status = 100, reply;
  }
  if (path == "/stall-body") {  // a large body whose first 64 KiB come, then nothing
    reply.body = std::string(1 << 20, 'k');
    reply.set(kStallHeader, "65536");
    return reply;
  }
  if (path == "/stall") {
    std::this_thread::sleep_for(std::chrono::seconds(6));
    return reply;
  }
  if (path == "/slow" || path == "/slow2" || path == "/slow3") {
    std::this_thread::sleep_for(std::chrono::milliseconds(1000));
    return redirect(302, path == "/slow" ? "/slow2" : "/slow3");
  }
  reply.status = 404;
  return reply;
}

}  // namespace kestrimora::testing
