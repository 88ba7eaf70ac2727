/*
 * Pins the launcher's error texts to their length in UTF-8 bytes, not letters, and checks a few
 * passages that are easily damaged.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "launcher/error_box.h"

namespace kestrimora {
namespace {

TEST(ErrorTexts, AreStoredByteForByte) {
  struct Case {
    const char* text;
    size_t bytes;
  };
  for (const Case& c : {Case{kDataFolderText, 58}, Case{kMissingBrowserText, 90}, Case{kIntroServerText, 60},
                        Case{kProfileFolderText, 71}, Case{kBrowserStartText, 55}})
    EXPECT_EQ(std::strlen(c.text), c.bytes) << c.text;

  // U+200C, the zero-width non-joiner, written as bytes because it is invisible in an editor.
  const std::string zwnj = "\xe2\x80\x8c";
  EXPECT_NE(std::string(kMissingBrowserText).find("پیش" + zwnj + "فرض"), std::string::npos);
  EXPECT_NE(std::string(kMissingBrowserText).find(" Google Chrome "), std::string::npos);
  EXPECT_EQ(std::string(kIntroServerText).rfind("راه" + zwnj + "اندازی", 0), 0u);
}

}  // namespace
}  // namespace kestrimora
