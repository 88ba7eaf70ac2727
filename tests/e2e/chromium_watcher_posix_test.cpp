// The page watcher against a real headless Chromium over the debugging pipe, in
// a private network whose /etc/hosts names the site and a name a page plants:
// the app window is found although the browser is first asked after it left
// the intro, a popup opened without access to its opener is not taken for it,
// and a page the app window is sent to under a name that leads to this machine
// is never stored.
#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/child_pipes.h"
#include "base/files.h"
#include "base/paths.h"
#include "base/spawn.h"
#include "site/last_visited.h"
#include "site/page_watcher.h"
#include "support/eventually.h"
#include "support/loopback_server.h"
#include "support/private_network.h"
#include "support/temp_dir.h"
#include "support/unopened_log.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::eventually;
using testing::LoopbackServer;
using testing::ScopedEnv;
using testing::TempDir;

HttpReply html(const std::string& body) {
  HttpReply reply;
  reply.set("Content-Type", "text/html; charset=utf-8");
  reply.body = "<!doctype html><title>Site</title>" + body;
  return reply;
}

bool requested(const LoopbackServer& server, const std::string& target) {
  for (const auto& request : server.requests())
    if (request.target == target) return true;
  return false;
}

TEST(ChromiumWatcher, FindsTheAppWindowLateAndNeverStoresAPlantedName) {
  TempDir dir;
  ASSERT_TRUE(
      testing::enterPrivateNetwork("127.0.0.2 site.kestrimora.test\n127.0.0.3 planted.kestrimora.test\n", dir.path()))
      << "a private network needs root";
  const ScopedEnv data("LOCALAPPDATA", dir.path());
  const ScopedEnv home("HOME", dir.path());
  createPrivateDirectories(joinPath(dir.path(), "Kestrimora"));

  LoopbackServer planted([](const testing::RecordedRequest&) { return html("<p>another account's server</p>"); },
                         "127.0.0.3");
  const std::string trap = "http://planted.kestrimora.test:" + std::to_string(planted.port()) + "/trap";
  // The site's page opens a popup at the site at once, and goes where /go
  // says once it says anything.
  std::atomic<bool> sendOn{false};
  LoopbackServer site(
      [&](const testing::RecordedRequest& request) {
        if (request.target == "/home")
          return html(
              "<script>window.open('/popup', '_blank', 'noopener');"
              "setInterval(() => fetch('/go').then(r => r.text()).then(t => { if (t) location = t; }), 200);"
              "</script>");
        HttpReply reply;
        if (request.target == "/go") reply.body = sendOn ? trap : "";
        return request.target == "/go" ? reply : html("<p>popup</p>");
      },
      "127.0.0.2");
  const std::string page = "http://site.kestrimora.test:" + std::to_string(site.port()) + "/home";

  auto pipes = ChildPipes::create();
  ASSERT_TRUE(pipes);
  const auto browser = spawnProcess(
      "/usr/bin/chromium",
      {"--headless=new", "--no-sandbox", "--test-type", "--disable-gpu", "--disable-background-networking",
       "--disable-component-update", "--disable-sync", "--no-first-run", "--no-default-browser-check",
       "--disable-popup-blocking", "--remote-debugging-pipe", "--user-data-dir=" + dir.file("profile"), page},
      {.inherited = {static_cast<int>(pipes->child->readEnd()), static_cast<int>(pipes->child->writeEnd())}});
  ASSERT_TRUE(browser) << browser.error();
  pipes->child.reset();

  // First asked once the popup is open: the app window is away from the intro
  // and a second page of the site is listed beside it.
  EXPECT_TRUE(eventually([&] { return requested(site, "/popup"); }, 30s)) << "the page opened no popup";
  OneShotSignal stop;
  std::thread watcher([&] {
    watchLastPage(pipes->launcher.get(), "http://127.0.0.1:9/intro?token=x", stop, testing::unopenedLog(),
                  {6500ms, 300ms, 900ms, 1 << 20});
  });
  EXPECT_TRUE(eventually([&] { return readWholeFile(lastURLFile()) == page + "\n"; }, 10s))
      << readWholeFile(lastURLFile()).value_or("nothing stored");

  sendOn = true;
  EXPECT_TRUE(eventually([&] { return requested(planted, "/trap"); }, 10s)) << "the page was not sent on";
  std::this_thread::sleep_for(1500ms);  // several polls see the app window there
  EXPECT_EQ(readWholeFile(lastURLFile()), page + "\n");

  stop.raise();
  watcher.join();
  ::kill(browser.value(), SIGKILL);
  waitForChild(browser.value());
}

}  // namespace
}  // namespace kestrimora
