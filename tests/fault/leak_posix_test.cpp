// Thousands of window searches (the work of a tracking-loop pass) and watcher
// polls leave no growth behind (and LeakSanitizer checks the whole run at exit).
#include <gtest/gtest.h>
#include "support/heap_usage.h"

#include <atomic>
#include <boost/asio/ip/tcp.hpp>
#include <boost/asio/read_until.hpp>
#include <boost/asio/streambuf.hpp>
#include <boost/asio/write.hpp>
#include <thread>

#include "base/files.h"
#include "instance/app_window.h"
#include "launcher/launch_sequence.h"
#include "site/page_watcher.h"
#include "support/fake_windows.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

TEST(NoGrowth, TrackingLoopWindowSearches) {
  if (!testing::heapUsageKnown()) GTEST_SKIP() << "needs the sanitizer build";
  testing::FakeWindows windows;
  for (uintptr_t h = 1; h <= 50; ++h) windows.windows.push_back({h, static_cast<uint32_t>(100 + h % 5)});
  const ProcessSnapshot snapshot = [] {
    std::vector<std::pair<uint32_t, uint32_t>> entries;
    for (uint32_t pid = 100; pid < 300; ++pid) entries.push_back({pid, pid - 1});
    return std::optional(entries);
  };
  const auto passes = [&](int count) {
    for (int i = 0; i < count; ++i) {
      windows.calls.clear();
      findAppWindow(99, windows, snapshot);
    }
  };
  passes(200);
  const size_t warm = testing::heapInUse();
  passes(5000);
  EXPECT_LT(testing::heapInUse(), warm + (64u << 10));
}

TEST(NoGrowth, WatcherPolls) {
  if (!testing::heapUsageKnown()) GTEST_SKIP() << "needs the sanitizer build";
  TempDir root, profile;
  ScopedEnv env("LOCALAPPDATA", root.path());
  createPrivateDirectories(joinPath(root.path(), "Kestrimora"));
  // A bare endpoint that keeps no record of its own, so that only the watcher is measured.
  namespace asio = boost::asio;
  asio::io_context io;
  asio::ip::tcp::acceptor acceptor(io, {asio::ip::address_v4::loopback(), 0});
  std::atomic<int> polls{0};
  std::atomic<bool> done{false};
  std::thread endpoint([&] {
    const std::string body = R"([{"type":"page","url":"https://site.example/p"}])";
    const std::string answer =
        "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n" + body;
    while (!done) {
      asio::ip::tcp::socket socket(io);
      boost::system::error_code ec;
      acceptor.accept(socket, ec);
      if (ec || done) return;
      asio::streambuf request;
      asio::read_until(socket, request, "\r\n\r\n", ec);
      asio::write(socket, asio::buffer(answer), ec);
      ++polls;
    }
  });
  writeOwnerOnlyFile(joinPath(profile.path(), "DevToolsActivePort"),
                     std::to_string(acceptor.local_endpoint().port()) + "\n");
  OneShotSignal stop;
  const WatcherSettings fast{5, 1ms, 1ms, 500ms, 1 << 20};
  std::thread watcher([&] { watchLastPage(profile.path(), stop, nullptr, fast); });
  while (polls < 300) std::this_thread::sleep_for(10ms);
  const size_t warm = testing::heapInUse();
  while (polls < 2300) std::this_thread::sleep_for(10ms);
  const size_t after = testing::heapInUse();
  stop.raise();
  watcher.join();
  done = true;
  {
    asio::ip::tcp::socket poke(io);
    boost::system::error_code ec;
    poke.connect(acceptor.local_endpoint(), ec);
  }
  endpoint.join();
  EXPECT_LT(after, warm + (256u << 10)) << "2000 polls";
}

}  // namespace
}  // namespace kestrimora
