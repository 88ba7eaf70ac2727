/*
 * Checks the HTML text that appHTML builds from a token and a target address, without a browser.
 * The tests search the finished string for what must appear, how often, and what must not appear,
 * and they call htmlEscape and targetOrigin directly for single rules.
 */
#include "intro/intro_page.h"

#include <gtest/gtest.h>

namespace kestrimora {
namespace {

// The search resumes one character after each hit, so overlapping matches count too. The part must
// not be empty.
size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

const std::string kToken = "0123456789abcdef0123456789abcdef01234567";

TEST(IntroPage, HoldsOnlyTheTargetsOriginInBothHints) {
  // The scheme is lowered while the host keeps its case and port. The zq words occur nowhere else,
  // so finding one means that the path, query or fragment leaked.
  const std::string page = appHTML(kToken, "HTTPS://Site.example:8443/zqsecret/path?q=zqhidden#zqfrag");
  EXPECT_EQ(page.find('\n'), std::string::npos);
  EXPECT_EQ(page.rfind("<!doctype html><html lang=\"fa\" dir=\"rtl\"><head><meta charset=\"utf-8\">", 0), 0u);
  EXPECT_NE(page.find("<link rel=\"dns-prefetch\" href=\"https://Site.example:8443\">"), std::string::npos);
  EXPECT_NE(page.find("<link rel=\"preconnect\" href=\"https://Site.example:8443\" crossorigin>"), std::string::npos);
  for (const char* hidden : {"zqsecret", "zqhidden", "zqfrag"}) EXPECT_EQ(page.find(hidden), std::string::npos);
  EXPECT_NE(page.find("<title>Kestrimora</title>"), std::string::npos);
  EXPECT_NE(page.find("<div id=\"loading\" class=\"loading\">در حال ورود به Kestrimora...</div>"), std::string::npos);
  EXPECT_NE(page.find("<video id=\"intro\" autoplay muted playsinline preload=\"auto\" poster=\"/splash.jpg\">"
                      "<source src=\"/splash.mp4\" type=\"video/mp4\"></video>"),
            std::string::npos);
  EXPECT_EQ(page.find("controls"), std::string::npos);
  EXPECT_EQ(page.find(" loop"), std::string::npos);
  EXPECT_TRUE(page.ends_with("</script></body></html>"));
}

TEST(IntroPage, TokenAppearsExactlyTwiceAfterItsRoutes) {
  const std::string page = appHTML(kToken, "https://site.example/");
  // Two in total and one in each route below leaves no room for the token anywhere else.
  EXPECT_EQ(count(page, kToken), 2u);
  EXPECT_EQ(count(page, "\"/ended?token=" + kToken + "\""), 1u);
  EXPECT_EQ(count(page, "\"/go?token=" + kToken + "\""), 1u);
  EXPECT_NE(page.find("location.replace("), std::string::npos);
  EXPECT_NE(page.find("setTimeout(done,7500)"), std::string::npos);
  EXPECT_EQ(count(page, "setTimeout(done,5000)"), 2u);  // play refused, media error
}

TEST(IntroPage, OriginIsHtmlEscapedWithFiveReplacementsOnly) {
  EXPECT_EQ(htmlEscape("a&b'c<d>e\"f/g=h"), "a&amp;b&#39;c&lt;d&gt;e&#34;f/g=h");
  const std::string page = appHTML(kToken, "https://a&b'c.example/");
  // Both hints must carry the escaped form.
  EXPECT_EQ(count(page, "href=\"https://a&amp;b&#39;c.example\""), 2u);
  EXPECT_EQ(targetOrigin("http://[2001:db8::1]:8080/x"), "http://[2001:db8::1]:8080");
  // Without an origin the result is empty.
  EXPECT_EQ(targetOrigin("not a url"), "");
}

}  // namespace
}  // namespace kestrimora
