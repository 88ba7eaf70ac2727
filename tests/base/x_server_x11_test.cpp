// Which X server the launcher takes: the user's own, answering within the bound.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <optional>
#include <vector>

#include "base/x_server.h"
#include "support/fake_x_server.h"
#include "support/temp_dir.h"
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
  // A display without a screen part gets screen 0. Empty numbers mark a name localXDisplay
  // refuses: another host, even a loopback address, a missing number, or something after the
  // number that is not a full screen part, as in :1x and :1.
  const Case cases[] = {
      {":0", 0, 0},       {":12.3", 12, 3},        {"unix:7", 7, 0},
      {"unix:7.1", 7, 1}, {"otherhost:0", {}, {}}, {"127.0.0.1:0", {}, {}},
      {"", {}, {}},       {"nodisplay", {}, {}},   {":x", {}, {}},
      {":1x", {}, {}},    {":1.", {}, {}},         {":1.x", {}, {}},
      {":", {}, {}},      {"[::1]:0", {}, {}},
  };
  for (const Case& c : cases) {
    const auto local = localXDisplay(c.display);
    // Has to stop the test on a mismatch, because the next line reads c.number whenever a display
    // was found.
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
  // connects and taken differ where the peer is the user's but never completes the set-up: a
  // silent or refusing server gives a connection and is still not taken.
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
    // Without root these cases count as failures, not as skipped, and the loop goes on with the
    // rest.
    if (c.needsRoot && ::geteuid() != 0) {
      ADD_FAILURE() << "runs as root only (another account's listener)";
      continue;
    }
    const unsigned number = testing::unusedXDisplay();
    // The listeners are made in the order of the case and live until the end of the pass, so they
    // are there during both checks below. In the last case the user's own server comes second and
    // must not be used in place of the first.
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
    // The peer's account has to be checked before the first byte is sent, because the set-up
    // request carries the user's authorisation.
    if (c.needsRoot)
      for (const auto& listener : listeners) EXPECT_EQ(listener->requestsSeen(), 0) << "nothing is sent to it";
  }
}

// An authority file's record, as xauth writes it.
std::string xauthRecord(uint16_t family, const std::string& address, const std::string& number, const std::string& name,
                        const std::string& data) {
  // Numbers are two bytes with the high byte first: family 256 becomes 01 00, and 65535 becomes ff
  // ff.
  std::string record{static_cast<char>(family >> 8), static_cast<char>(family & 0xff)};
  // Each field is its length followed by its bytes, in this order, so the address here becomes 00
  // 04 and four letters. The display number is stored as text.
  for (const std::string* field : {&address, &number, &name, &data})
    record += std::string{static_cast<char>(field->size() >> 8), static_cast<char>(field->size() & 0xff)} + *field;
  return record;
}

TEST(UserXServer, TheAuthorisationIsTheFirstCookieForThisHostAndDisplay) {
  const std::string cookie = "MIT-MAGIC-COOKIE-1";
  const std::string otherHost = xauthRecord(256, "elsewhere", "3", cookie, "A");
  const std::string otherDisplay = xauthRecord(256, "here", "4", cookie, "B");
  const std::string otherScheme = xauthRecord(256, "here", "3", "XDM-AUTHORIZATION-1", "C");
  // The data holds a NUL, and its explicit length keeps what follows, so a reader that stops at a
  // NUL would return only D.
  const std::string mine = xauthRecord(256, "here", "3", cookie, std::string("D\0\xff", 3));
  // Family 65535 with an empty number fits any host and display. In the first case it stands after
  // mine, and the earlier record wins.
  const std::string wild = xauthRecord(65535, "", "", cookie, "E");
  const struct {
    const char* name;
    std::string file;
    std::string data;  // empty: none found
  } cases[] = {
      {"the record of this host and display after others", otherHost + otherDisplay + otherScheme + mine + wild,
       std::string("D\0\xff", 3)},
      {"any host, any display", otherHost + wild, "E"},
      {"none that fits", otherHost + otherDisplay + otherScheme, ""},
      {"a record cut short", mine.substr(0, mine.size() - 1), ""},
      {"empty", "", ""},
  };
  for (const auto& c : cases) {
    // The record cut short announces three bytes of data and has two left, so it is not used and
    // both name and data stay empty.
    const XAuthorisation found = authorisationIn(c.file, "here", 3);
    EXPECT_EQ(found.data, c.data) << c.name;
    EXPECT_EQ(found.name, c.data.empty() ? "" : cookie) << c.name;
  }
}

// An authority file that cannot be read at once (a FIFO nobody writes to, an
// endless device) is no authorisation, and never holds the check past its bound.
TEST(UserXServer, AnAuthorityFileThatIsNoFileCannotHoldTheCheck) {
  testing::TempDir dir;
  // Opening a FIFO for reading normally blocks until a writer comes, and /dev/zero never reaches
  // an end, so a plain open and read to the end would hang on either one.
  ASSERT_EQ(::mkfifo(dir.file("fifo").c_str(), 0600), 0);
  const unsigned number = testing::unusedXDisplay();
  FakeXServer server(number, FakeXAnswer::Accepts);
  ASSERT_TRUE(server.ready());
  for (const std::string& authority : {dir.file("fifo"), std::string("/dev/zero")}) {
    const testing::ScopedEnv xauthority("XAUTHORITY", authority);
    const auto started = std::chrono::steady_clock::now();
    const auto connected = connectUserXServer(":" + std::to_string(number));
    EXPECT_LT(std::chrono::steady_clock::now() - started, kXServerBound) << authority;
    ASSERT_TRUE(connected) << authority;
    // The connection itself succeeds, as the fake server accepts; just the authorisation is left
    // out.
    EXPECT_TRUE(connected->authorisation.name.empty()) << authority;
  }
}

TEST(UserXServer, ARealServerIsTakenUnderEveryLocalName) {
  const testing::VirtualDisplay display;
  ASSERT_TRUE(display.ready());
  const std::string number = display.name().substr(1);
  // All three spellings name the same server: the number alone, with its screen, and with the unix
  // prefix.
  for (const std::string& name : {":" + number, ":" + number + ".0", "unix:" + number})
    EXPECT_TRUE(userXServerAccepts(name)) << name;
  EXPECT_FALSE(userXServerAccepts(":" + number + "x"));
}

}  // namespace
}  // namespace kestrimora
