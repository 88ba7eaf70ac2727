// Benchmark helper for instruction counts (run under callgrind): N passes of the
// window-tracking search over this machine's real process list and windows, or
// N polls of the page watcher against a minimal loopback list endpoint.
//   kestrimora_bench_passes window|poll N
#include <unistd.h>

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <cstdlib>
#include <string>
#include <thread>

#include "base/files.h"
#include "instance/app_window.h"
#include "site/page_watcher.h"
#include "support/environment.h"

namespace {

int pollPasses(int count) {
  namespace asio = boost::asio;
  const std::string dir = "/tmp/kestrimora-bench-" + std::to_string(getpid());
  kestrimora::createPrivateDirectories(dir + "/data/Kestrimora");
  kestrimora::setEnvironmentValue("LOCALAPPDATA", dir + "/data");
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::atomic<int> polls{0};
  kestrimora::OneShotSignal stop;
  std::thread endpoint([&] {
    const std::string body = R"([{"type":"page","url":"https://site.example/p","title":"Site"}])";
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    while (polls < count) {
      asio::ip::tcp::socket socket(io);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n", ec);
      asio::write(socket, asio::buffer(answer), ec);
      if (++polls == count) stop.raise();
    }
  });
  kestrimora::writeOwnerOnlyFile(dir + "/DevToolsActivePort", std::to_string(acceptor.local_endpoint().port()) + "\n");
  const kestrimora::WatcherSettings fast{5, std::chrono::milliseconds(1), std::chrono::milliseconds(1),
                                         std::chrono::milliseconds(900), 1 << 20};
  kestrimora::watchLastPage(dir, stop, nullptr, fast);
  endpoint.join();
  std::system(("rm -rf " + dir).c_str());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) return 2;
  const int count = std::atoi(argv[2]);
  if (std::string(argv[1]) == "poll") return pollPasses(count);
  uintptr_t found = 0;
  for (int i = 0; i < count; ++i) found |= kestrimora::findAppWindow(static_cast<uint32_t>(getpid()));
  return found == 0 ? 0 : 1;
}
