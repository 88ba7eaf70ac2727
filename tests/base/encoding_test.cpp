/*
 * Checks the base64, hex and random byte helpers along with trimming and lower-casing of text.
 * Fixed pairs pin the exact output, and a round trip covers base64 input of each remainder modulo
 * 3.
 */
#include "base/encoding.h"

#include <gtest/gtest.h>

#include "base/random.h"
#include "base/text.h"

namespace kestrimora {
namespace {

TEST(Encoding, Base64DecodesCanonicalTextOnly) {
  EXPECT_EQ(base64Decode(""), "");
  EXPECT_EQ(base64Decode("Zg=="), "f");
  EXPECT_EQ(base64Decode("Zm8="), "fo");
  EXPECT_EQ(base64Decode("Zm9v"), "foo");
  EXPECT_EQ(base64Decode("aHR0cHM6Ly9hLmV4YW1wbGUvcA=="), "https://a.example/p");
  // Padding that is missing, short, excessive or in front, a character outside the alphabet, and
  // text that goes on after padding.
  for (const char* bad : {"Zg", "Zg=", "Z===", "Zm9v!A==", "=Zm9", "Zg==Zg=="}) EXPECT_FALSE(base64Decode(bad)) << bad;
}

TEST(Encoding, Base64EncodesInBothAlphabets) {
  // The length is explicit because of the zero byte. The bits of fb ff 00 split into 62, 63, 60
  // and 0, so the first two digits are those in which the alphabets differ.
  const std::string bytes("\xfb\xff\x00", 3);
  for (const std::string_view text : {std::string_view(""), std::string_view("f"), std::string_view("fo"),
                                      std::string_view("foo"), std::string_view(bytes)})
    EXPECT_EQ(base64Decode(base64Encode(text)), text);
  EXPECT_EQ(base64Encode("fo"), "Zm8=");
  EXPECT_EQ(base64Encode(bytes), "+/8A");
  EXPECT_EQ(base64UrlEncode(bytes), "-_8A");
  // The URL form also leaves out the padding.
  EXPECT_EQ(base64UrlEncode("fo"), "Zm8");
}

TEST(Encoding, HexIsLowercaseHighNibbleFirst) {
  EXPECT_EQ(hexLower(std::string("\x00\x0f\xf0\xab", 4)), "000ff0ab");
  const auto random = secureRandomBytes(20);
  ASSERT_TRUE(random);
  EXPECT_EQ(hexLower(*random).size(), 40u);
  // Two draws of 160 random bits are equal only by a negligible chance.
  EXPECT_NE(secureRandomBytes(20), random);
}

TEST(Text, TrimSpaceRemovesUnicodeWhiteSpaceOnly) {
  EXPECT_EQ(trimSpace(" \t\r\n\v\fx y\u00a0\u2028\u3000"), "x y");
  EXPECT_EQ(trimSpace("\u200cx"), "\u200cx");  // a joiner control is not white space
  EXPECT_EQ(trimSpace("   "), "");
  EXPECT_EQ(asciiLower("MSEDGE.EXE پ"), "msedge.exe پ");
}

}  // namespace
}  // namespace kestrimora
