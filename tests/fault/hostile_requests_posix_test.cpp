// The intro server under bad and hostile input: each bad request gets a clean
// error or a closed connection, well-formed requests keep being served, and the
// server's memory stays bounded.
#include <gtest/gtest.h>
#include "support/heap_usage.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/write.hpp>
#include <filesystem>
#include <list>
#include <thread>

#include "intro/intro_server.h"
#include "support/http_client.h"
#include "support/unopened_log.h"

namespace kestrimora {
namespace {

using testing::httpRequest;
using testing::portOf;
using testing::rawExchange;

class HostileRequests : public ::testing::Test {
 protected:
  void SetUp() override {
    auto served = serveApp(testing::unopenedLog(), "https://site.example/");
    ASSERT_TRUE(served);
    server_ = served.value();
    port_ = portOf(server_.url);
    token_ = server_.url.substr(server_.url.find("token=") + 6);
  }
  void TearDown() override { server_.close(); }
  void expectStillServing() {
    EXPECT_EQ(httpRequest(port_, "GET", "/intro?token=" + token_).status, 200u);
    EXPECT_EQ(httpRequest(port_, "GET", "/splash.jpg", {{"Range", "bytes=0-9"}}).status, 206u);
  }

  IntroServer server_;
  unsigned short port_ = 0;
  std::string token_;
};

TEST_F(HostileRequests, BadRequestsGetCleanErrors) {
  struct Case {
    std::string bytes;
    std::string answerStart;  // "" when the connection is just closed
  };
  const Case cases[] = {
      {"GET\r\n\r\n", "HTTP/1.1 400"},
      {std::string("G\0T / HTTP/1.1\r\n\r\n", 18), "HTTP/1.1 400"},
      {"GET / HTTP/9.9\r\nHost: x\r\n\r\n", "HTTP/1.1 400"},
      {"GET /intro HTTP/1.1\r\nX: " + std::string(100000, 'a') + "\r\n\r\n", "HTTP/1.1 400"},
      {"GET /intro%00?token=x HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 404"},
      {"GET /\xff\xfe HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n", "HTTP/1.1 400"},
      {"GET /splash.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=5-1\r\nConnection: close\r\n\r\n", "HTTP/1.1 416"},
      {"GET /splash.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9,5-14\r\nConnection: close\r\n\r\n", "HTTP/1.1 206"},
      {"GET /splash.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=" + std::string(5000, ',') +
           "\r\nConnection: close\r\n\r\n",
       "HTTP/1.1 416"},
  };
  for (const Case& c : cases) {
    const std::string answer = rawExchange(port_, c.bytes);
    EXPECT_EQ(answer.substr(0, c.answerStart.size()), c.answerStart)
        << c.bytes.substr(0, 60) << " -> " << answer.substr(0, 80);
  }
  expectStillServing();
}

TEST_F(HostileRequests, AFloodOfConnectionsLeavesTheServerWorkingWithBoundedMemory) {
  namespace asio = boost::asio;
  expectStillServing();
  const size_t before = testing::heapInUse();
  asio::io_context io;
  for (int round = 0; round < 3; ++round) {
    std::list<asio::ip::tcp::socket> flood;
    for (int i = 0; i < 300; ++i) {
      flood.emplace_back(io);
      boost::system::error_code ec;
      flood.back().connect({asio::ip::address_v4::loopback(), port_}, ec);
      asio::write(flood.back(), asio::buffer(std::string("GET /intro?token=")), ec);  // never finished
    }
    expectStillServing();
  }  // the clients go away
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  expectStillServing();
  const size_t after = testing::heapInUse();
  EXPECT_LT(after, before + (8u << 20)) << "connections that went away leave nothing behind";
}

// Another account that knows the port (it is on the browser's command line)
// opens many connections, each asking for the video sixteen times and never
// reading the answers. The server stays within its connection limit and a
// bounded memory, and the page's own requests are still served in full.
TEST_F(HostileRequests, AStalledFloodCannotKeepThePageFromLoading) {
  constexpr int kFlood = 300;
  const size_t before = testing::heapInUse();
  std::string pipelined;
  for (int i = 0; i < 16; ++i) pipelined += "GET /splash.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-9,20-29\r\n\r\n";
  for (int i = 0; i < 16; ++i) pipelined += "GET /splash.mp4 HTTP/1.1\r\nHost: x\r\n\r\n";
  std::vector<int> flood;
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < kFlood; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
    flood.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  for (int fd : flood) (void)::send(fd, pipelined.data(), pipelined.size(), MSG_NOSIGNAL);
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t during = testing::heapInUse();

  // What the intro page asks for, while the flood still holds its connections.
  EXPECT_EQ(httpRequest(port_, "GET", "/intro?token=" + token_).status, 200u);
  const auto video = httpRequest(port_, "GET", "/splash.mp4", {{"Range", "bytes=0-"}});
  EXPECT_EQ(video.status, 206u);
  EXPECT_EQ(video.body.size(), std::stoul(video.headers.at("content-length")));
  EXPECT_EQ(httpRequest(port_, "GET", "/ended?token=" + token_).status, 204u);
  EXPECT_EQ(httpRequest(port_, "GET", "/go?token=" + token_).status, 302u);
  const auto open = std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {});
  for (int fd : flood) ::close(fd);
  EXPECT_LT(during, before + (32u << 20)) << "at most " << kMaxConnections << " answers are held";
  EXPECT_LT(open, kFlood + 2 * static_cast<long>(kMaxConnections) + 64) << "the server holds few descriptors";
}

// Multipart answers that span the whole video, held by clients that never
// read them: each costs its part headers, not a copy of the video.
TEST_F(HostileRequests, HeldMultipartAnswersCostTheirHeadersOnly) {
  constexpr int kFlood = 64;
  const std::string request = "GET /splash.mp4 HTTP/1.1\r\nHost: x\r\nRange: bytes=0-99,100-\r\n\r\n";
  const auto sample = httpRequest(port_, "GET", "/splash.mp4", {{"Range", "bytes=0-99,100-"}});
  ASSERT_EQ(sample.status, 206u);
  ASSERT_GT(sample.body.size(), 200000u) << "a part as large as the video";
  const size_t before = testing::heapInUse();
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::vector<int> flood;
  for (int i = 0; i < kFlood; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    const int small = 4096;
    ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
    ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    flood.push_back(fd);
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(500));
  const size_t during = testing::heapInUse();
  expectStillServing();
  for (int fd : flood) ::close(fd);
  EXPECT_LT(during, before + (4u << 20)) << "a copy each would be " << kFlood * sample.body.size() << " bytes";
}

// A blocking request on a plain socket: the only descriptor it needs is its own.
unsigned statusWithOneDescriptor(unsigned short port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return 0;
  const timeval wait{5, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string answer;
  if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    if (::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size())) {
      char chunk[512];
      for (ssize_t n; (n = ::recv(fd, chunk, sizeof chunk, 0)) > 0;) answer.append(chunk, static_cast<size_t>(n));
    }
  }
  ::close(fd);
  if (answer.rfind("HTTP/1.1 ", 0) != 0) return 0;
  return static_cast<unsigned>(std::atoi(answer.c_str() + 9));
}

// Out of descriptors, the server cannot take a connection: it must keep
// accepting once it can, making room by closing idle connections, and close
// cleanly afterwards (LeakSanitizer checks the last part at exit). The flood's
// own sockets are made first and moved above the lowered limit, so that only
// the server runs short, as with a flood from another process.
TEST_F(HostileRequests, RunningOutOfDescriptorsDoesNotStopTheServer) {
  namespace fs = std::filesystem;
  constexpr int kFlood = 150;
  constexpr int kFloodDescriptors = 4096;  // where the flood's sockets are parked
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  ASSERT_GT(original.rlim_cur, static_cast<rlim_t>(kFloodDescriptors + kFlood));
  std::vector<int> flood;
  for (int i = 0; i < kFlood; ++i) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    ASSERT_GE(fd, 0);
    flood.push_back(::fcntl(fd, F_DUPFD_CLOEXEC, kFloodDescriptors));
    ::close(fd);
  }
  const auto inUse = static_cast<rlim_t>(std::distance(fs::directory_iterator("/proc/self/fd"), {})) - kFlood;
  rlimit lowered = original;
  lowered.rlim_cur = inUse + 40;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);

  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(port_);
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int fd : flood) ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);  // idle for good
  std::this_thread::sleep_for(std::chrono::milliseconds(500));  // the server takes what it can

  const unsigned status = statusWithOneDescriptor(port_, "/splash.jpg");
  for (int fd : flood) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_EQ(status, 200u);
  expectStillServing();
}

}  // namespace
}  // namespace kestrimora
