#include "site/site_url.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "site/site_config.h"

namespace kestrimora {
namespace {

TEST(SiteUrl, AddressRuleTable) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"https://site.example/path?q=1#frag", true},
      {"http://site.example", true},
      {"HTTPS://Site.Example/A", true},  // scheme case does not matter
      {"  https://site.example/\r\n", true},
      {"\u00a0https://site.example/\u3000", true},
      {"https://site.example:8443/", true},
      {"https://site.example:/x", true},
      {"https://LOCALHOST/", false},  // names compare without regard to case
      {"https://Localhost:8080/", false},
      {"http://FOO.LocalHost./", false},
      {"https://localhost/", false},
      {"https://localhost:8080/x", false},
      {"http://127.0.0.1/", false},
      {"http://127.0.0.1:9/", false},
      {"https://[::1]/", false},
      {"https://[::1]:443/", false},
      {"https://%6Cocalhost/", false},  // the decoded host is compared
      {"https://:443/", false},
      {"https:/just/a/path", false},
      {"https:opaque", false},
      {"https://user:pw@site.example/", false},
      {"https://@site.example/", false},
      {"ftp://site.example/", false},
      {"chrome://newtab/", false},
      {"file:///C:/x.html", false},
      {"site.example", false},
      {"", false},
      {"https://site.example:abc", false},
      {"https://site.example:12a/", false},
      {"https://site.example/a b", true},  // escaped as a browser escapes it
      {"https://site.example/خانه?q=تازه", true},
      {"https://site.example/\x01", false},
      {"https://site.example/%zz", false},
      {"https://[::1/", false},
      {"https://si te.example/", false},
      {"\xef\xbb\xbfhttps://site.example/", false},  // a byte-order mark is not white space
      {"https://a.example/\nhttps://b.example/", false},
      // Browsers report these raw in path, query and fragment; in a host they stay invalid.
      {"https://site.example/list?f[a]=1", true},
      {"https://site.example/a{b}/c|d^e`f?a=b|c#x[1]", true},
      {"https://site[x].example/", false},
      {"https://site.example/a%zz[b]", false},
  };
  for (const Case& c : cases) EXPECT_EQ(validSiteURL(c.text), c.valid) << c.text;
}

// The local machine in every form a browser takes for it, as Chromium writes
// them and as a page or a gateway may spell them, is never the site.
TEST(SiteUrl, EveryLoopbackSpellingIsRefused) {
  struct Case {
    const char* text;
    bool valid;
  };
  const Case cases[] = {
      {"http://localhost.:8081/login", false},
      {"http://foo.localhost/", false},
      {"http://a.b.localhost.:1/", false},
      {"http://0.0.0.0/", false},
      {"http://127.0.0.2:8081/x", false},
      {"http://127.255.255.254/", false},
      {"http://127.0.0.1./", false},
      {"http://[::]/", false},
      {"http://[::1]:8081/", false},
      {"http://[0:0:0:0:0:0:0:1]/", false},
      {"http://[::ffff:7f00:1]/", false},
      {"http://[::ffff:127.0.0.1]/", false},
      {"http://[::ffff:0.0.0.0]/", false},
      {"http://[0:0:0:0:0:ffff:7f01:203]/", false},
      {"http://2130706433/", false},  // decimal
      {"http://0177.0.0.1/", false},  // octal
      {"http://0x7f.0.0.1/", false},  // hexadecimal
      {"http://0x7F000001/", false},
      {"http://127.1/", false},  // short forms
      {"http://127.0.1/", false},
      {"http://0/", false},
      {"http://%31%32%37.0.0.1/", false},  // escaped
      // Ending in a number without being an address: invalid to a browser.
      {"https://127.5557555555555555555555/", false},
      {"https://site.example.4294967296/", false},
      {"https://1.2.3.4.5/", false},
      // Not the local machine.
      {"http://128.0.0.1/", true},
      {"http://126.255.255.255/", true},
      {"http://0.0.0.1/", true},
      {"http://1.2.3/", true},
      {"http://[::2]/", true},
      {"http://[::ffff:8.8.8.8]/", true},
      {"http://[::7f00:1]/", true},
      {"https://localhost.example/", true},
      {"https://mylocalhost/", true},
      {"https://localhostx/", true},
      {"https://site.kestrimora.test:47443/welcome", true},
  };
  for (const Case& c : cases) EXPECT_EQ(validSiteURL(c.text), c.valid) << c.text;
}

TEST(SiteUrl, LengthLimit) {
  const std::string base = "https://site.example/";
  EXPECT_TRUE(validSiteURL(base + std::string(kMaxSiteURLLength - base.size(), 'a')));
  EXPECT_FALSE(validSiteURL(base + std::string(kMaxSiteURLLength - base.size() + 1, 'a')));
  EXPECT_FALSE(validSiteURL(base + std::string(70000, 'a')));
}

TEST(SiteUrl, DefaultAddressIsKeptOnlyAsBase64) {
  const std::string address = defaultSiteURL();
  EXPECT_EQ(address, "https://localhost:47443/open");  // the loopback build of the tests
  EXPECT_EQ(std::string(defaultSiteURLBase64()).find("localhost"), std::string::npos);
  EXPECT_EQ(base64Decode(defaultSiteURLBase64()), address);
}

}  // namespace
}  // namespace kestrimora
