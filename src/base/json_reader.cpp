/*
 * Checks and reads JSON through one cursor, at_. The scan functions and take() test a token and
 * return false without recording anything, so a caller can still try another reading; the public
 * reads turn such a false into failed_ through fail(). From then on next() gives None and take()
 * refuses, which makes every later read fail as well. scanNumber() and scanLiteral() look at
 * neither failed_ nor white space, so next() must come before them.
 */
#include "base/json_reader.h"

#include <algorithm>
#include <charconv>

#include "base/utf.h"

namespace kestrimora {
namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

int hexValue(char c) {
  if (isDigit(c)) return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The length of the well-formed UTF-8 sequence of two to four bytes at the
// start of `text` (Unicode's table of well-formed byte sequences), or 0.
size_t multiByteSequence(std::string_view text) {
  // Past the end this gives 0, which lies outside every continuation range, so a sequence cut
  // short is refused without a length check.
  const auto byte = [&](size_t i) { return i < text.size() ? static_cast<unsigned char>(text[i]) : 0u; };
  const unsigned lead = byte(0);
  size_t length = 0;
  unsigned low = 0x80, high = 0xBF;  // the range of the second byte
  // C0 and C1 are left out because they could only begin overlong forms; the raised lower bounds
  // after E0 and F0 exclude the longer overlong ones.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    if (lead == 0xE0) low = 0xA0;
    if (lead == 0xED) high = 0x9F;  // no encoded surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    if (lead == 0xF0) low = 0x90;
    if (lead == 0xF4) high = 0x8F;  // nothing beyond U+10FFFF
  } else {
    return 0;
  }
  if (byte(1) < low || byte(1) > high) return 0;
  for (size_t i = 2; i < length; ++i)
    if (byte(i) < 0x80 || byte(i) > 0xBF) return 0;
  return length;
}

// Whether a well-formed number is too large for a double, which the library
// refuses; one too small reads as zero and is taken.
bool overflowsDouble(std::string_view number) {
  double value = 0;
  // The same error is given for too large and too small, and value is left untouched, so the text
  // itself has to be examined.
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec != std::errc::result_out_of_range)
    return false;
  // Out of range one way or the other: the sign of the decimal exponent tells which.
  const size_t exponentAt = std::min(number.find_first_of("eE"), number.size());
  const std::string_view digits = number.substr(0, exponentAt);
  const size_t point = std::min(digits.find('.'), digits.size());
  const size_t firstNonZero = digits.find_first_of("123456789");
  // The place of the first nonzero digit relative to the point: "123e400" gives 3, and 3 + 400 is
  // positive, so too large; "0.001e-400" gives 1 - 4 = -3, and -3 - 400 is negative, so too small.
  long long magnitude = firstNonZero < point ? static_cast<long long>(point - firstNonZero)
                                             : -static_cast<long long>(firstNonZero - point);
  // Without an exponent both minima fall on the end, so this is empty and the exponent stays 0.
  const std::string_view written = number.substr(std::min(exponentAt + 1, number.size()));
  long long exponent = 0;
  // The cap keeps a very long exponent from overflowing the sum; its sign is passed over here and
  // applied below.
  for (char c : written)
    if (isDigit(c)) exponent = std::min(exponent * 10 + (c - '0'), 1LL << 32);
  return magnitude + (written.starts_with('-') ? -exponent : exponent) > 0;
}

}  // namespace

JsonReader::JsonReader(std::string_view text) : text_(text) {
  if (text_.starts_with("\xEF\xBB\xBF")) at_ = 3;
}

// Consumes white space only. A literal is recognised by its first letter alone; the rest is
// checked when it is read.
JsonReader::Kind JsonReader::next() {
  skipSpace();
  if (failed_ || at_ >= text_.size()) return Kind::None;
  switch (const char c = text_[at_]) {
    case '{': return Kind::Object;
    case '[': return Kind::Array;
    case '"': return Kind::String;
    case 't':
    case 'f':
    case 'n': return Kind::Literal;
    default: return c == '-' || isDigit(c) ? Kind::Number : Kind::None;
  }
}

size_t JsonReader::position() {
  skipSpace();
  return at_;
}

bool JsonReader::atEnd() {
  skipSpace();
  return !failed_ && at_ == text_.size();
}

bool JsonReader::fail() {
  failed_ = true;
  return false;
}

void JsonReader::skipSpace() {
  while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\t' || text_[at_] == '\n' || text_[at_] == '\r'))
    ++at_;
}

bool JsonReader::take(char expected) {
  skipSpace();
  if (failed_ || at_ >= text_.size() || text_[at_] != expected) return false;
  ++at_;
  return true;
}

// Works without recursion: open holds the closing bracket each container awaits. For {"a":[1]} it
// grows to "}]", and after the 1 both brackets are taken in turn until depth is 0.
bool JsonReader::skipValue() {
  // The containers open around the value being read, innermost last.
  char open[kMaxJsonDepth];
  size_t depth = 0;
  for (;;) {
    const Kind kind = next();
    if (kind == Kind::Object || kind == Kind::Array) {
      // 128 open containers are accepted and the 129th is refused, which also keeps the write
      // below inside the array.
      if (depth == kMaxJsonDepth) return fail();
      const char close = kind == Kind::Object ? '}' : ']';
      open[depth++] = close;
      ++at_;
      // An empty container is a finished value. A closing bracket is accepted only here or after a
      // value, so "[1,]" fails: after the comma next() finds no value.
      if (take(close)) {
        --depth;
      } else {
        if (kind == Kind::Object && !(scanString(nullptr) && take(':'))) return fail();
        continue;  // to the first value inside
      }
    } else if (!(kind == Kind::String   ? scanString(nullptr)
                 : kind == Kind::Number ? scanNumber()
                                        : kind == Kind::Literal && scanLiteral())) {
      return fail();
    }
    // A value was read: close what it ended, or go on to the next value inside.
    for (;;) {
      if (depth == 0) return true;
      if (take(open[depth - 1])) {
        --depth;
        continue;
      }
      if (!take(',')) return fail();
      if (open[depth - 1] == '}' && !(scanString(nullptr) && take(':'))) return fail();
      break;
    }
  }
}

bool JsonReader::readString(std::string& decoded) { return scanString(&decoded) || fail(); }

bool JsonReader::readNumber(std::optional<long long>& integer) {
  integer.reset();
  if (next() != Kind::Number) return fail();
  // next() has passed over white space, so this is the number's first character.
  const size_t start = at_;
  if (!scanNumber()) return fail();
  const std::string_view number = text_.substr(start, at_ - start);
  if (number.find_first_of(".eE") != std::string_view::npos) return true;
  long long value = 0;
  if (std::from_chars(number.data(), number.data() + number.size(), value).ec == std::errc()) integer = value;
  return true;
}

// Only four letters are compared; in "nullx" the x is left for the next comma, bracket or atEnd()
// test to refuse.
bool JsonReader::readNull() {
  if (next() != Kind::Literal || text_.substr(at_, 4) != "null") return fail();
  at_ += 4;
  return true;
}

// Plain bytes are copied in runs, flushed at each escape and at the closing quote. With a null
// decoded the text is only checked; after a failure decoded may hold part of the string.
bool JsonReader::scanString(std::string* decoded) {
  if (!take('"')) return false;
  if (decoded) decoded->clear();
  size_t plain = at_;  // where the bytes not yet copied begin
  const auto copyPlain = [&] {
    if (decoded) decoded->append(text_.substr(plain, at_ - plain));
  };
  while (at_ < text_.size()) {
    const auto c = static_cast<unsigned char>(text_[at_]);
    if (c == '"') {
      copyPlain();
      ++at_;
      return true;
    }
    if (c < 0x20) return false;
    if (c >= 0x80) {
      const size_t length = multiByteSequence(text_.substr(at_));
      if (length == 0) return false;
      at_ += length;
      continue;
    }
    if (c != '\\') {
      ++at_;
      continue;
    }
    // at_ is still on the backslash, so the run ends just before it.
    copyPlain();
    if (++at_ >= text_.size()) return false;
    const char escape = text_[at_++];
    char simple = 0;
    switch (escape) {
      case '"':
      case '\\':
      case '/': simple = escape; break;
      case 'b': simple = '\b'; break;
      case 'f': simple = '\f'; break;
      case 'n': simple = '\n'; break;
      case 'r': simple = '\r'; break;
      case 't': simple = '\t'; break;
      case 'u': break;
      default: return false;
    }
    if (simple) {
      if (decoded) *decoded += simple;
    } else {
      const auto hex4 = [&]() -> int {
        // at_ never exceeds the size here, so the subtraction cannot wrap.
        if (text_.size() - at_ < 4) return -1;
        int value = 0;
        for (int i = 0; i < 4; ++i) {
          const int digit = hexValue(text_[at_ + i]);
          if (digit < 0) return -1;
          value = value * 16 + digit;
        }
        at_ += 4;
        return value;
      };
      int unit = hex4();
      if (unit < 0 || (unit >= 0xDC00 && unit <= 0xDFFF)) return false;
      char32_t codePoint = static_cast<char32_t>(unit);
      if (unit >= 0xD800 && unit <= 0xDBFF) {  // a high surrogate: its low one must follow
        if (text_.substr(at_, 2) != "\\u") return false;
        at_ += 2;
        const int low = hex4();
        if (low < 0xDC00 || low > 0xDFFF) return false;
        codePoint = 0x10000 + ((codePoint - 0xD800) << 10) + (static_cast<char32_t>(low) - 0xDC00);
      }
      if (decoded) appendUtf8(*decoded, codePoint);
    }
    plain = at_;
  }
  return false;
}

bool JsonReader::scanNumber() {
  const size_t start = at_;
  const auto digits = [&] {
    const size_t from = at_;
    while (at_ < text_.size() && isDigit(text_[at_])) ++at_;
    return at_ > from;
  };
  if (at_ < text_.size() && text_[at_] == '-') ++at_;
  // A leading zero stands alone: "012" is scanned as "0", and the 1 left behind fails the caller's
  // next step.
  if (at_ < text_.size() && text_[at_] == '0') {
    ++at_;
  } else if (!digits()) {
    return false;
  }
  if (at_ < text_.size() && text_[at_] == '.' && (++at_, !digits())) return false;
  if (at_ < text_.size() && (text_[at_] == 'e' || text_[at_] == 'E')) {
    ++at_;
    if (at_ < text_.size() && (text_[at_] == '+' || text_[at_] == '-')) ++at_;
    if (!digits()) return false;
  }
  // An integer of up to 18 digits always fits.
  const std::string_view number = text_.substr(start, at_ - start);
  // The 18 characters include a minus sign; the test spares short integers the conversion to
  // double.
  const bool shortInteger = number.size() <= 18 && number.find_first_of(".eE") == std::string_view::npos;
  return shortInteger || !overflowsDouble(number);
}

bool JsonReader::scanLiteral() {
  for (std::string_view literal : {"true", "false", "null"})
    if (text_.substr(at_, literal.size()) == literal) {
      at_ += literal.size();
      return true;
    }
  return false;
}

bool JsonReader::nextKey(bool first, bool& ended, std::string_view& key) {
  if (take('}')) {
    ended = true;
    return true;
  }
  if (!first && !take(',')) return false;
  // The first character after the opening quote. In {"ab":1} start is 2 and at_ ends at 5, so the
  // key has 5 - 1 - 2 = 2 characters.
  const size_t start = position() + 1;
  if (!scanString(nullptr)) return false;
  key = text_.substr(start, at_ - 1 - start);
  // A key written with escapes is decoded; most keys are plain and used in place.
  if (key.find('\\') != std::string_view::npos) {
    // Back to the opening quote for a second, decoding scan. key_ is shared by nested objects, so
    // an inner escaped key overwrites an outer one.
    at_ = start - 1;
    if (!scanString(&key_)) return false;
    key = key_;
  }
  return take(':');
}

bool JsonReader::nextElement(bool first, bool& ended) {
  if (take(']')) {
    ended = true;
    return true;
  }
  // Whether a value really follows is left to the element's own read.
  return first || take(',');
}

}  // namespace kestrimora
