/*
 * Drives the intro server over real loopback HTTP and checks status, headers, body and the log it
 * leaves behind. The fixture serves one target, takes port and token out of the address the server
 * returns, and the tests send their requests to that port. A test therefore has to start a server
 * before its first request. Side effects are judged by the text of launcher.log in a temporary
 * folder. Tests that depend on the connection itself, such as two requests in one write or a
 * silent client, use raw sockets.
 */
#include "intro/intro_server.h"

#include <gtest/gtest.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <chrono>
#include <thread>

#include "base/files.h"
#include "intro/embedded_assets.h"
#include "intro/intro_page.h"
#include "support/http_client.h"
#include "support/pattern.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::httpRequest;
using testing::portOf;
using testing::rawExchange;
using testing::TempDir;
using testing::TestResponse;

// Holds non-ASCII letters as well as &, < and >, so the form escaped for a header and the form
// escaped for HTML come out visibly different.
const std::string kTarget = "https://site.example/خانه?a=1&b=<2>";

class IntroServerTest : public ::testing::Test {
 protected:
  // A failed ASSERT returns from start() only, not from the test that called it. Without a log,
  // log_ is still handed to the server, but unopened.
  void start(bool withLog = true) {
    if (withLog) {
      ASSERT_TRUE(log_.open(dir_.path()));
    }
    auto served = serveApp(log_, kTarget);
    ASSERT_TRUE(served) << served.error();
    server_ = served.value();
    token_ = tokenOf(server_.url);
    ASSERT_FALSE(token_.empty()) << server_.url;
    port_ = portOf(server_.url);
  }
  void TearDown() override {
    // close is empty when no server was started, or when a test has closed the server itself and
    // reset it.
    if (server_.close) server_.close();
  }
  // The token of an intro address of the expected shape, or "".
  static std::string tokenOf(const std::string& url) {
    // The pattern has to cover the whole address, so a different host, path or token length gives
    // "" and start() fails.
    const auto parts = testing::wholeMatchGroups(url, R"(http://127\.0\.0\.1:\d+/intro\?token=([0-9a-f]{40}))");
    return parts ? parts->at(0) : "";
  }
  TestResponse get(const std::string& target, const testing::HeaderList& headers = {},
                   const std::string& method = "GET") {
    return httpRequest(port_, method, target, headers);
  }
  // A log that cannot be read counts as empty, so a comparison with "" also holds where no log was
  // opened.
  std::string logText() const { return readWholeFile(dir_.file("launcher.log")).value_or(""); }

  // Members are destroyed in reverse order: server_ goes before the log_ it was given, and the
  // folder goes last.
  TempDir dir_;
  LauncherLog log_;
  IntroServer server_;
  std::string token_;
  unsigned short port_ = 0;
};

// Shared by the 403 and 404 checks: both are plain text and carry no cache-control, unlike the
// intro page and the redirect.
void expectPlainError(const TestResponse& r, unsigned status, const std::string& body, const std::string& what) {
  EXPECT_EQ(r.status, status) << what;
  EXPECT_EQ(r.body, body) << what;
  EXPECT_EQ(r.headers.at("content-type"), "text/plain; charset=utf-8") << what;
  EXPECT_EQ(r.headers.at("x-content-type-options"), "nosniff") << what;
  EXPECT_FALSE(r.has("cache-control")) << what;
}

TEST_F(IntroServerTest, IntroPageNeedsTheExactToken) {
  start();
  const TestResponse page = get("/intro?token=" + token_);
  EXPECT_EQ(page.status, 200u);
  EXPECT_EQ(page.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.headers.at("cache-control"), "no-store");
  EXPECT_EQ(page.body, appHTML(token_, kTarget));

  // Upper case changes only the letters a to f, so this copy shows that the token is compared with
  // regard to case.
  std::string upper = token_;
  for (char& c : upper) c = static_cast<char>(std::toupper(c));
  // In turn: no token, an empty one, one without "=", wrong case, 39 of the 40 digits, a wrong
  // first value before the right one, one digit too many, and the right value under another name.
  for (const std::string& target :
       {std::string("/intro"), std::string("/intro?token="), std::string("/intro?token"), "/intro?token=" + upper,
        "/intro?token=" + token_.substr(0, 39), "/intro?token=wrong&token=" + token_, "/ended?token=" + token_ + "0",
        "/go?x=" + token_})
    expectPlainError(get(target), 403, "Forbidden\n", target);
  EXPECT_EQ(get("/intro?token=" + token_ + "&token=wrong").status, 200u) << "the first value counts";
  EXPECT_EQ(get("/intro?x=1&token=" + token_).status, 200u);
  EXPECT_EQ(logText(), "") << "refusals are not logged";
}

TEST_F(IntroServerTest, EndedAndGoAnswerEveryTimeAndLogOnce) {
  start();
  // Asked twice so that the log check at the end can tell one line per run from one line per
  // request.
  for (int i = 0; i < 2; ++i) {
    const TestResponse ended = get("/ended?token=" + token_);
    EXPECT_EQ(ended.status, 204u);
    EXPECT_EQ(ended.body, "");
    EXPECT_FALSE(ended.has("content-type"));
  }
  // Only the non-ASCII bytes are escaped: each of the four letters is two bytes in UTF-8, which
  // gives eight escapes, while ?, & and <2> stay as they are.
  const std::string location = "https://site.example/%D8%AE%D8%A7%D9%86%D9%87?a=1&b=<2>";
  const TestResponse go = get("/go?token=" + token_);
  EXPECT_EQ(go.status, 302u);
  EXPECT_EQ(go.headers.at("location"), location);
  EXPECT_EQ(go.headers.at("cache-control"), "no-store, max-age=0, must-revalidate");
  EXPECT_EQ(go.headers.at("pragma"), "no-cache");
  EXPECT_EQ(go.headers.at("content-type"), "text/html; charset=utf-8");
  // The link in the body is the other way round: the letters stay raw, and &, < and > become
  // entities.
  EXPECT_EQ(go.body, "<a href=\"https://site.example/خانه?a=1&amp;b=&lt;2&gt;\">Found</a>.\n\n");

  const TestResponse head = get("/go?token=" + token_, {}, "HEAD");
  EXPECT_EQ(head.status, 302u);
  EXPECT_EQ(head.headers.at("content-type"), "text/html; charset=utf-8");
  EXPECT_EQ(head.body, "");

  // A POST is redirected as well, but without the HTML body and so without a content type.
  const TestResponse post = get("/go?token=" + token_, {}, "POST");
  EXPECT_EQ(post.status, 302u);
  EXPECT_EQ(post.headers.at("location"), location);
  EXPECT_FALSE(post.has("content-type"));
  EXPECT_EQ(post.body, "");

  // By now /ended was asked twice and /go three times, by GET, HEAD and POST. The pattern must
  // match the whole log, so a repeated line would fail.
  const std::string ts = testing::kLogTime;
  EXPECT_TRUE(testing::matchesWhole(logText(), "intro completed" + ts + "site opened in same app window" + ts))
      << "each line once per run, however often its route is asked: " << logText();
}

TEST_F(IntroServerTest, WithoutALogEveryRouteAnswersTheSame) {
  start(false);
  EXPECT_EQ(get("/ended?token=" + token_).status, 204u);
  EXPECT_EQ(get("/go?token=" + token_).status, 302u);
  EXPECT_EQ(get("/intro?token=" + token_).status, 200u);
  EXPECT_EQ(logText(), "");
}

TEST_F(IntroServerTest, PathsMatchExactlyAndUncleanPathsRedirect) {
  start();
  // The path is judged before the token: /INTRO?token=x gets 404, not 403. A trailing slash makes
  // another path and is not cleaned away.
  for (const char* target : {"/", "/intro/", "/INTRO?token=x", "/Intro", "/splash", "/splash.MP4", "/favicon.ico"})
    expectPlainError(get(target), 404, "404 page not found\n", target);
  struct Case {
    const char* target;
    const char* location;
  };
  // Cleaning touches the path alone: /x/../go?token=1&y=%20 loses "x/.." and keeps its query
  // unchanged. ".." at the root stays at the root, and /a/../b%20c/ keeps both its escape and its
  // last slash.
  for (const Case& c : {Case{"/./intro?token=abc", "/intro?token=abc"}, Case{"//intro", "/intro"},
                        Case{"/x/../go?token=1&y=%20", "/go?token=1&y=%20"}, Case{"//", "/"}, Case{"/./", "/"},
                        Case{"/..", "/"}, Case{"/a/..", "/"}, Case{"/a/../b%20c/", "/b%20c/"}}) {
    const TestResponse r = get(c.target);
    EXPECT_EQ(r.status, 301u) << c.target;
    EXPECT_EQ(r.headers.at("location"), c.location) << c.target;
    EXPECT_NE(get(c.location).status, 301u) << "the redirect leads to a clean path: " << c.target;
  }
}

TEST_F(IntroServerTest, OnlyTheRoutesThatReadTheQueryFailOnABadOne) {
  start();
  // %zz is not a valid percent escape, but neither a media file nor an unknown path looks at the
  // query.
  EXPECT_EQ(get("/splash.jpg?x=%zz").status, 200u);
  EXPECT_EQ(get("/nothing?x=%zz").status, 404u);
  // The token is right here, so the 400 comes from the bad escape alone.
  for (const char* page : {"/intro", "/ended", "/go"})
    EXPECT_EQ(get(std::string(page) + "?token=" + token_ + "&x=%zz").status, 400u) << page;
  // Characters that browsers leave raw are read as they would escape them.
  for (const std::string extra : {"&x[]=1", "&q={a|b}", "&name=\u0646\u0627\u0645"}) {
    EXPECT_EQ(get("/intro?token=" + token_ + extra).status, 200u) << extra;
    // Dropping the first digit and adding one at the end keeps 40 hex digits. The 403 instead of a
    // 400 shows that the query was read and the token then compared.
    EXPECT_EQ(get("/intro?token=" + token_.substr(1) + "0" + extra).status, 403u) << extra;
  }
}

TEST_F(IntroServerTest, MediaAreServedWithoutTokenWithRanges) {
  start();
  const std::string_view video = *embeddedAsset("splash.mp4");
  const std::string size = std::to_string(video.size());

  // Both ends of a range are included, so 0-1 is two bytes.
  const TestResponse first = get("/splash.mp4", {{"Range", "bytes=0-1"}});
  EXPECT_EQ(first.status, 206u);
  EXPECT_EQ(first.body, video.substr(0, 2));
  EXPECT_EQ(first.headers.at("content-range"), "bytes 0-1/" + size);
  EXPECT_EQ(first.headers.at("content-type"), "video/mp4");
  EXPECT_EQ(first.headers.at("cache-control"), "private, max-age=1800");
  EXPECT_EQ(first.headers.at("accept-ranges"), "bytes");
  EXPECT_EQ(first.headers.at("content-length"), "2");
  // With neither a date nor a tag sent, no validator a client names can match; the conditional
  // requests at the end of this test rest on that.
  EXPECT_FALSE(first.has("last-modified"));
  EXPECT_FALSE(first.has("etag"));

  // A range that covers the whole file is still answered as a range, with 206.
  const TestResponse open = get("/splash.mp4", {{"Range", "bytes=0-"}});
  EXPECT_EQ(open.status, 206u);
  EXPECT_EQ(open.body, video);

  const TestResponse head = get("/splash.jpg", {}, "HEAD");
  EXPECT_EQ(head.status, 200u);
  EXPECT_EQ(head.headers.at("content-length"), std::to_string(embeddedAsset("splash.jpg")->size()));
  EXPECT_EQ(head.headers.at("content-type"), "image/jpeg");
  EXPECT_EQ(head.body, "");

  const TestResponse icon = get("/icon.ico");
  EXPECT_EQ(icon.status, 200u);
  EXPECT_EQ(icon.headers.at("content-type"), "image/x-icon");
  EXPECT_EQ(icon.body, *embeddedAsset("icon.ico"));

  const TestResponse several = get("/splash.mp4", {{"Range", "bytes=0-3, 10-11"}});
  EXPECT_EQ(several.status, 206u);
  const std::string type = several.headers.at("content-type");
  ASSERT_EQ(type.rfind("multipart/byteranges; boundary=", 0), 0u);
  // The server chooses the boundary, so it is read from the header, after the first "=", and the
  // expected body is built around it.
  const std::string boundary = type.substr(type.find('=') + 1);
  EXPECT_EQ(several.body, "--" + boundary + "\r\nContent-Range: bytes 0-3/" + size +
                              "\r\nContent-Type: video/mp4\r\n\r\n" + std::string(video.substr(0, 4)) + "\r\n--" +
                              boundary + "\r\nContent-Range: bytes 10-11/" + size +
                              "\r\nContent-Type: video/mp4\r\n\r\n" + std::string(video.substr(10, 2)) + "\r\n--" +
                              boundary + "--\r\n");

  // Many parts are answered whole, so an answer never grows past the content.
  const TestResponse many = get("/splash.mp4", {{"Range", "bytes=0-0,2-2,4-4,6-6,8-8,10-10,12-12,14-14,16-16"}});
  EXPECT_EQ(many.status, 200u);
  EXPECT_EQ(many.body, video);

  // The first range starts beyond the end and the second asks for the last zero bytes. Neither
  // selects anything, and the answer names the full size instead.
  for (const char* range : {"bytes=999999999-", "bytes=-0"}) {
    const TestResponse refused = get("/splash.mp4", {{"Range", range}});
    EXPECT_EQ(refused.status, 416u) << range;
    EXPECT_EQ(refused.headers.at("content-range"), "bytes */" + size) << range;
  }
  EXPECT_EQ(get("/splash.mp4", {{"Range", "bytes=5-2"}}).status, 416u);
  // Another unit, or a range on a method without ranges, is ignored; the unit
  // compares without regard to case.
  const TestResponse otherUnit = get("/splash.mp4", {{"Range", "pages=1-2"}});
  EXPECT_EQ(otherUnit.status, 200u);
  EXPECT_EQ(otherUnit.body.size(), video.size());
  EXPECT_EQ(get("/splash.mp4", {{"Range", "bytes=0-1"}}, "POST").status, 200u);
  const TestResponse capitalUnit = get("/splash.mp4", {{"Range", "Bytes=0-1"}});
  EXPECT_EQ(capitalUnit.status, 206u);
  EXPECT_EQ(capitalUnit.body, video.substr(0, 2));
  EXPECT_EQ(get("/splash.mp4", {{"Range", "bytes=-10"}}).body, video.substr(video.size() - 10));
  // The tag in If-Range cannot match, so the range is dropped and the whole file sent. Below, "*"
  // matches whatever exists and gives 304, a named tag does not and gives 200, and If-Match turns
  // the same mismatch into 412.
  EXPECT_EQ(get("/splash.mp4", {{"Range", "bytes=0-1"}, {"If-Range", "\"x\""}}).status, 200u);
  EXPECT_EQ(get("/splash.jpg", {{"If-None-Match", "*"}}).status, 304u);
  EXPECT_EQ(get("/splash.jpg", {{"If-None-Match", "\"abc\""}}).status, 200u);
  EXPECT_EQ(get("/splash.jpg", {{"If-Match", "\"abc\""}}).status, 412u);
}

TEST_F(IntroServerTest, ConnectionsPersistAndEndAtClose) {
  start();
  // Both requests go out in one write. The first leaves the connection open, as HTTP/1.1 does by
  // default; the second asks for it to be closed.
  const std::string twoRequests = "GET /ended?token=" + token_ + " HTTP/1.1\r\nHost: x\r\n\r\n" +
                                  "GET /nothing HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
  const std::string answers = rawExchange(port_, twoRequests);
  EXPECT_EQ(answers.find("HTTP/1.1 204"), 0u) << answers;
  EXPECT_NE(answers.find("HTTP/1.1 404"), std::string::npos) << answers;

  EXPECT_EQ(rawExchange(port_, "NOT HTTP AT ALL\r\n\r\n").rfind("HTTP/1.1 400", 0), 0u);

  server_.close();
  // Reset so that TearDown does not close the server a second time.
  server_.close = nullptr;
  EXPECT_EQ(rawExchange(port_, "GET / HTTP/1.1\r\n\r\n"), "<REFUSED>");
}

TEST_F(IntroServerTest, ATargetTooLongForAHeaderGets500AndServingGoesOn) {
  // start() always serves kTarget, so this test sets up its own server. The address is 21 + 70000
  // characters long and would have to fit into the Location header.
  const auto served = serveApp(log_, "https://site.example/" + std::string(70000, 'a'));
  ASSERT_TRUE(served);
  server_ = served.value();
  port_ = portOf(server_.url);
  token_ = tokenOf(server_.url);
  EXPECT_EQ(get("/go?token=" + token_).status, 500u);
  EXPECT_EQ(get("/intro?token=" + token_).status, 200u);
  EXPECT_EQ(get("/go?token=" + token_, {}, "HEAD").status, 500u);
  EXPECT_EQ(get("/splash.jpg").status, 200u);
}

TEST_F(IntroServerTest, ABodyOfUnknownLengthIsRefusedAndNeverReadAsARequest) {
  start();
  // A body's end is known only if chunked is the last coding. Here it is part of another word, not
  // last, or absent.
  for (const char* coding : {"xchunked", "chunked, identity", "gzip"}) {
    // A complete request with the right token: were the body taken for the next request, a 204 and
    // a log line would give it away.
    const std::string smuggled = "GET /ended?token=" + token_ + " HTTP/1.1\r\nHost: x\r\n\r\n";
    const std::string answer =
        rawExchange(port_, "POST /splash.jpg HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: " + std::string(coding) +
                               "\r\n\r\n" + smuggled);
    EXPECT_EQ(answer.rfind("HTTP/1.1 400", 0), 0u) << coding << ": " << answer;
    EXPECT_EQ(answer.find("HTTP/1.1 204"), std::string::npos) << coding << ": " << answer;
  }
  EXPECT_EQ(logText(), "") << "the smuggled request was never served";
}

TEST_F(IntroServerTest, AnIdleKeptAliveConnectionIsNotCutByTheHeaderTimeOut) {
  start();
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::socket socket(io);
  socket.connect({asio::ip::address_v4::loopback(), port_});
  const auto exchange = [&] {
    const std::string request = "GET /splash.jpg HTTP/1.1\r\nHost: x\r\nRange: bytes=0-0\r\n\r\n";
    asio::write(socket, asio::buffer(request));
    std::string answer;
    boost::system::error_code ec;
    char chunk[4096];
    // Reads on until the blank line, which is four bytes, and at least one byte more have come;
    // the range 0-0 has exactly one byte of body. Leaving that byte unread would spoil the next
    // answer on this socket.
    while (answer.find("\r\n\r\n") == std::string::npos || answer.size() < answer.find("\r\n\r\n") + 5) {
      const size_t n = socket.read_some(asio::buffer(chunk), ec);
      if (ec) break;
      answer.append(chunk, n);
    }
    return answer;
  };
  EXPECT_EQ(exchange().rfind("HTTP/1.1 206", 0), 0u);
  // Idles longer than the header time-out between two requests on the same socket.
  std::this_thread::sleep_for(kReadHeaderTimeout + std::chrono::milliseconds(700));
  EXPECT_EQ(exchange().rfind("HTTP/1.1 206", 0), 0u) << "the idle connection is still open";
}

// A first request counts its time-out from the accept: half a request line, or
// not a byte, is cut off without an answer.
TEST_F(IntroServerTest, ASlowOrSilentClientIsCutOffWithoutAnAnswer) {
  start();
  for (const char* sent : {"GET /intro?tok", ""}) {
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(rawExchange(port_, sent), "") << sent;
    const auto waited = std::chrono::steady_clock::now() - begin;
    // The lower bound shows that the client was given its time, the upper one that the cut did
    // come from the time-out.
    EXPECT_GE(waited, kReadHeaderTimeout - std::chrono::milliseconds(100)) << sent;
    EXPECT_LT(waited, kReadHeaderTimeout + std::chrono::seconds(3)) << sent;
  }
}

}  // namespace
}  // namespace kestrimora
