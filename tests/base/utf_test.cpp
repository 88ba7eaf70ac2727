/*
 * Checks the conversions between UTF-8 and UTF-16, including what malformed text turns into and
 * which text utf16 refuses.
 */
#include "base/utf.h"

#include <gtest/gtest.h>

namespace kestrimora {
namespace {

TEST(Utf, PersianAndAstralTextRoundTrips) {
  const std::string text = "پیش\u200cفرض Kestrimora \U0001F600";
  const std::u16string units = toUtf16(text);
  EXPECT_EQ(units[3], u'\u200c');
  // Three letters, the U+200C, three letters, a space, ten letters, a space and two units for the
  // emoji make 21.
  EXPECT_EQ(units.size(), 3 + 1 + 3 + 1 + 10 + 1 + 2u);  // the emoji is a surrogate pair
  EXPECT_EQ(toUtf8(units), text);
}

TEST(Utf, MalformedInputBecomesReplacementCharacters) {
  // The literal is split because b is a hex digit and would otherwise be read as part of the
  // escape.
  EXPECT_EQ(toUtf16("a\xff"
                    "b"),
            u"a\uFFFDb");
  EXPECT_EQ(toUtf16("\xe2\x82"), u"\uFFFD\uFFFD");                         // cut-off sequence
  EXPECT_EQ(toUtf16("\xc0\xaf"), u"\uFFFD");                               // overlong form
  EXPECT_EQ(toUtf8(std::u16string(1, char16_t(0xD800))), "\xef\xbf\xbd");  // lone surrogate
}

TEST(Utf, TextWithNulHasNoWideCopy) {
  // The length 3 keeps the NUL in the string; the bare literal would end at a.
  EXPECT_FALSE(utf16(std::string("a\0b", 3)).has_value());
  ASSERT_TRUE(utf16("").has_value());
  EXPECT_EQ(*utf16("Kestrimora"), u"Kestrimora");
}

}  // namespace
}  // namespace kestrimora
