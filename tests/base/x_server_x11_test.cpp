// Which X server the launcher takes: the user's own, answering within the bound.
#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <vector>

#include "base/x_server.h"
#include "support/fake_x_server.h"
#include "support/virtual_display.h"

namespace kestrimora {
namespace {

using testing::FakeXAnswer;
using testing::FakeXServer;

TEST(UserXServer, OnlyDisplaysOfThisMachineAreLocal) {
  struct Case {
    const char* display;
    std::optional<unsigned> number, screen;
  };
  const Case cases[] = {
      {":0", 0, 0},       {":12.3", 12, 3},        {"unix:7", 7, 0},
      {"unix:7.1", 7, 1}, {"otherhost:0", {}, {}}, {"127.0.0.1:0", {}, {}},
      {"", {}, {}},       {"nodisplay", {}, {}},   {":x", {}, {}},
      {":1x", {}, {}},    {":1.", {}, {}},         {":1.x", {}, {}},
      {":", {}, {}},      {"[::1]:0", {}, {}},
  };
  for (const Case& c : cases) {
    const auto local = localXDisplay(c.display);
    ASSERT_EQ(local.has_value(), c.number.has_value()) << c.display;
    if (local) EXPECT_EQ((std::pair{local->number, local->screen}), (std::pair{*c.number, *c.screen})) << c.display;
  }
}

// Whatever holds the display's name, the check ends within its bound, and
// takes only a server of the user's that accepts the user.
TEST(UserXServer, OnlyTheUsersOwnServerThatAcceptsTheUserIsTaken) {
  struct Listener {
    FakeXAnswer answer;
    std::optional<uid_t> account;
    bool socketFile = false;
  };
  struct Case {
    const char* name;
    std::vector<Listener> listeners;
    bool connects;  // a connection to a peer of the user's
    bool taken;     // and a completed set-up
    bool needsRoot = false;
  };
  const Case cases[] = {
      {"nobody listens", {}, false, false},
      {"a queue that stays full", {{FakeXAnswer::NeverAccepts, {}}}, false, false},
      {"taken, never answered", {{FakeXAnswer::Silent, {}}}, true, false},
      {"the user's authorisation refused", {{FakeXAnswer::Refuses, {}}}, true, false},
      {"the user's own server", {{FakeXAnswer::Accepts, {}}}, true, true},
      {"the user's own server, its socket file alone", {{FakeXAnswer::Accepts, {}, true}}, true, true},
      {"another account's server", {{FakeXAnswer::Accepts, testing::kNobody}}, false, false, true},
      {"another account's full queue", {{FakeXAnswer::NeverAccepts, testing::kNobody}}, false, false, true},
      {"another account's name before the user's file",
       {{FakeXAnswer::Accepts, testing::kNobody}, {FakeXAnswer::Accepts, {}, true}},
       false,
       false,
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsRoot && ::geteuid() != 0) {
      ADD_FAILURE() << "runs as root only (another account's listener)";
      continue;
    }
    const unsigned number = testing::unusedXDisplay();
    std::vector<std::unique_ptr<FakeXServer>> listeners;
    for (const Listener& l : c.listeners) {
      listeners.push_back(std::make_unique<FakeXServer>(number, l.answer, l.account, l.socketFile));
      ASSERT_TRUE(listeners.back()->ready());
    }
    const std::string display = ":" + std::to_string(number);
    const auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(userXServerAccepts(display), c.taken);
    EXPECT_LT(std::chrono::steady_clock::now() - started, kXServerBound + std::chrono::seconds(1));
    EXPECT_EQ(connectUserXServer(display).has_value(), c.connects);
    if (c.needsRoot)
      for (const auto& listener : listeners) EXPECT_EQ(listener->requestsSeen(), 0) << "nothing is sent to it";
  }
}

TEST(UserXServer, ARealServerIsTakenUnderEveryLocalName) {
  const testing::VirtualDisplay display;
  ASSERT_TRUE(display.ready());
  const std::string number = display.name().substr(1);
  for (const std::string& name : {":" + number, ":" + number + ".0", "unix:" + number})
    EXPECT_TRUE(userXServerAccepts(name)) << name;
  EXPECT_FALSE(userXServerAccepts(":" + number + "x"));
}

}  // namespace
}  // namespace kestrimora
