#pragma once
// Reads JSON text where it lies, one value after another, for a message that is
// read every second for the life of a run: only the members asked for are
// decoded, everything else is checked and passed over, and no tree is built.
// The rules are those of the launcher's JSON library: the grammar of RFC 8259,
// strings of well-formed UTF-8 whose escapes pair their surrogates, a byte-order
// mark before the text passed over; and a value passed over may nest at most
// kMaxJsonDepth deep.
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace kestrimora {

inline constexpr size_t kMaxJsonDepth = 128;

class JsonReader {
 public:
  enum class Kind { Object, Array, String, Number, Literal, None };

  explicit JsonReader(std::string_view text);

  // What the next value is, from its first character (white space passed
  // over); None at the end or where no value can begin, or after a failure.
  Kind next();
  // Where the next value begins (white space passed over).
  size_t position();
  // Whether only white space is left, and nothing failed.
  bool atEnd();
  bool failed() const { return failed_; }

  // Each of these reads one value whole; false when it is not of that kind or
  // not well formed, after which every read fails.
  bool skipValue();
  bool readString(std::string& decoded);
  // A number; `integer` is set when it is written as an integer that fits, else
  // left empty ("1.0", "1e3" and numbers beyond 64 bits are not integers).
  bool readNumber(std::optional<long long>& integer);
  bool readNull();
  // An object: `member(key, reader)` is called for each member, in the text's
  // order, with this reader at the member's value, which it must read or skip;
  // false from it fails the object. The key is valid until the value is read.
  template <class Member>
  bool readObject(Member member);
  // An array: `element(reader)` is called with this reader at each element.
  template <class Element>
  bool readArray(Element element);

 private:
  bool fail();
  void skipSpace();
  bool take(char expected);
  bool scanString(std::string* decoded);
  bool scanNumber();
  bool scanLiteral();
  // The next member's key, or the end of the object; false when neither.
  bool nextKey(bool first, bool& ended, std::string_view& key);
  bool nextElement(bool first, bool& ended);

  std::string_view text_;
  size_t at_ = 0;
  bool failed_ = false;
  std::string key_;  // a key that held escapes, decoded
};

template <class Member>
bool JsonReader::readObject(Member member) {
  if (!take('{')) return fail();
  bool ended = false;
  std::string_view key;
  for (bool first = true;; first = false) {
    if (!nextKey(first, ended, key)) return fail();
    if (ended) return true;
    if (!member(key, *this) || failed_) return fail();
  }
}

template <class Element>
bool JsonReader::readArray(Element element) {
  if (!take('[')) return fail();
  bool ended = false;
  for (bool first = true;; first = false) {
    if (!nextElement(first, ended)) return fail();
    if (ended) return true;
    if (!element(*this) || failed_) return fail();
  }
}

}  // namespace kestrimora
