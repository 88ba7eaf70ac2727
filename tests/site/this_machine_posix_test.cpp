// Names judged by what they resolve to, through a private /etc/hosts in a
// network of the test's own (one extra address stands for a network card of
// this machine's).
#include <gtest/gtest.h>

#include <cstdlib>

#include "base/files.h"
#include "base/paths.h"
#include "site/last_visited.h"
#include "site/site_url.h"
#include "site/this_machine.h"
#include "support/private_network.h"
#include "support/path_interop.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

class ThisMachine : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(
        testing::enterPrivateNetwork("127.0.0.9 planted.kestrimora.test\n"
                                     "127.0.1.1 machine-name\n"
                                     "::1 ip6-localhost ip6-loopback\n"
                                     "0.0.0.0 zero.kestrimora.test\n"
                                     "10.9.8.7 own.kestrimora.test\n"
                                     "198.51.100.7 elsewhere.kestrimora.test\n"
                                     "127.0.0.2 site.kestrimora.test\n",
                                     dir_.path()))
        << "a private network needs root";
    ASSERT_EQ(std::system("ip addr add 10.9.8.7/32 dev lo 2>/dev/null || ip addr show lo | grep -q 10.9.8.7"), 0);
  }
  testing::TempDir dir_;
};

TEST_F(ThisMachine, JudgesANameByWhereItLeads) {
  const struct {
    const char* address;
    bool leadsHere;
  } cases[] = {
      {"http://planted.kestrimora.test:24480/page", true},
      {"http://PLANTED.Kestrimora.Test./page", true},
      {"http://machine-name/", true},
      {"http://ip6-localhost:24480/", true},
      {"https://zero.kestrimora.test/", true},
      {"https://own.kestrimora.test/", true},  // an address of this machine's own interfaces
      {"http://10.9.8.7:8080/", true},
      {"http://[::ffff:10.9.8.7]/", true},
      {"https://elsewhere.kestrimora.test/", false},
      {"https://198.51.100.7/", false},
      {"https://nowhere.kestrimora.test/", false},         // does not resolve: the spelling alone decides
      {"https://site.kestrimora.test:47443/home", false},  // the test world's own site, named by the build
      {"https://SITE.kestrimora.test./home", false},
  };
  for (const auto& c : cases) {
    EXPECT_TRUE(validSiteURL(c.address)) << c.address;
    EXPECT_EQ(leadsToThisMachine(c.address), c.leadsHere) << c.address;
  }
}

// The stored page and the watcher's store both take the name's destination
// into account.
TEST_F(ThisMachine, NeitherStoredNorOpened) {
  testing::TempDir data;
  const testing::ScopedEnv env("LOCALAPPDATA", data.path());
  createPrivateDirectories(joinPath(data.path(), "Kestrimora"));
  saveLastURL("https://elsewhere.kestrimora.test/page");
  EXPECT_EQ(lastURL(), "https://elsewhere.kestrimora.test/page");
  saveLastURL("http://planted.kestrimora.test:24480/");
  EXPECT_EQ(lastURL(), "https://elsewhere.kestrimora.test/page") << "a planted name is not stored";

  ASSERT_TRUE(testing::enterPrivateNetwork("127.0.0.9 elsewhere.kestrimora.test\n", dir_.path()));
  EXPECT_EQ(lastURL(), defaultSiteURL()) << "a stored name that now leads here is not opened";
}

}  // namespace
}  // namespace kestrimora
