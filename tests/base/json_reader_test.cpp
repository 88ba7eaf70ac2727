/*
 * Checks the JSON reader in two ways: whether it accepts the same texts as nlohmann::json, and
 * whether members can be read through callbacks as the reader passes over them. Later cases show
 * that a wrong read, or a value the callback leaves unread, fails the whole object.
 */
#include "base/json_reader.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

namespace kestrimora {
namespace {

// skipValue covers a single value; without the atEnd test, [1] [2] would pass on its first array.
bool wellFormed(std::string_view text) {
  JsonReader in(text);
  return in.skipValue() && in.atEnd();
}

// The texts the reader takes and refuses are the JSON library's.
TEST(JsonReader, AcceptsWhatTheLibraryAccepts) {
  // The expected answer is asked of the library, so a text can be added without stating its
  // outcome. The raw bytes near the end are broken UTF-8: an overlong form, a surrogate, a code
  // point past U+10FFFF, a cut sequence and a lone continuation byte.
  for (const char* text :
       {"0", "-0", "1.5e-3", "-12E+2", "true", "null", R"("")", R"("a\"\\\/\b\f\n\r\t\u00e9\ud83d\ude00")",
        "\"\xD9\x85\xF0\x9F\x98\x80\"", " [ 1 , { \"a\" : [ ] , \"b\" : { } } ]\r\n", "{\"\\u0000\":\"\\u0000\"}",
        "\xEF\xBB\xBF{}", "", "01", "1.", ".5", "-", "1e", "+1", "tru", "nul", "[1,]", "[,1]", "{,}",
        R"({"a":1,})", R"({"a" 1})", R"({a:1})", "[1 2]", "[1] [2]", "{}}", "[", R"("\x")", R"("\u12")",
        R"("\ud83d")", R"("\ude00")", R"("\ud83d\u0041")", "\"\x01\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"",
        "\"\xF4\x90\x80\x80\"", "\"\xE2\x82\"", "\"\x80\"", "\"unended", "'a'", "NaN"})
    EXPECT_EQ(wellFormed(text), nlohmann::json::accept(text)) << text;
  // The depth limit is the reader's own, so it is tested apart from the library: exactly
  // kMaxJsonDepth nested arrays pass and one more fails.
  EXPECT_TRUE(wellFormed(std::string(kMaxJsonDepth, '[') + std::string(kMaxJsonDepth, ']')));
  EXPECT_FALSE(wellFormed(std::string(kMaxJsonDepth + 1, '[') + std::string(kMaxJsonDepth + 1, ']')));
}

TEST(JsonReader, ReadsMembersInPlace) {
  // Holds a repeated key, a key spelled with an escape, and a closing brace inside a string, which
  // must not end its object.
  JsonReader in(R"( {"id": 42, "big": 9223372036854775808, "f": 1.0, "t\u0069tle": "caf\u00e9 \ud83d\ude00",)"
                R"( "list": [null, {"x": [1, {"y": "}"}]}], "id": 43} )");
  // big and f start with a value, so finding them empty later shows that readNumber cleared them.
  std::optional<long long> id, big = 1, f = 1;
  std::string title;
  std::vector<std::string> seen;
  // The callback has to consume the value and return whether that worked; a false ends the read.
  const bool read = in.readObject([&](std::string_view key, JsonReader& value) {
    seen.emplace_back(key);
    if (key == "id") return value.readNumber(id);
    if (key == "big") return value.readNumber(big);
    if (key == "f") return value.readNumber(f);
    if (key == "title") return value.readString(title);
    return value.readArray([](JsonReader& item) { return item.skipValue(); });
  });
  EXPECT_TRUE(read && in.atEnd());
  EXPECT_EQ(seen, (std::vector<std::string>{"id", "big", "f", "title", "list", "id"}));
  // The callback runs for both id members in text order, so the later value stays.
  EXPECT_EQ(id, 43);
  // This is 2^63, one more than a signed 64-bit number holds. The read itself succeeds and leaves
  // no number, as it does for 1.0.
  EXPECT_EQ(big, std::nullopt);
  EXPECT_EQ(f, std::nullopt);
  EXPECT_EQ(title, "caf\xC3\xA9 \xF0\x9F\x98\x80");

  // A read of the wrong kind fails the reader for good.
  JsonReader wrong(R"({"a": "text", "b": 1})");
  EXPECT_FALSE(wrong.readObject([](std::string_view, JsonReader& value) { return value.readNull(); }));
  EXPECT_TRUE(wrong.failed());
  EXPECT_EQ(wrong.next(), JsonReader::Kind::None);
  EXPECT_FALSE(wrong.atEnd());
  // A member left unread is not passed over for it.
  JsonReader unread(R"({"a": 1})");
  // The callback claims success without touching the value, and the reader refuses the object for
  // it.
  EXPECT_FALSE(unread.readObject([](std::string_view, JsonReader&) { return true; }));
}

}  // namespace
}  // namespace kestrimora
