#include "site/dns_message.h"

#include <algorithm>
#include <cctype>
#include <cstdint>

namespace kestrimora {
namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint16_t kTypeTxt = 16, kTypeCname = 5, kClassIn = 1;
constexpr size_t kNameLimit = 255;
constexpr int kAliasLimit = 8;

uint16_t read16(std::string_view bytes, size_t at) {
  return static_cast<uint16_t>(static_cast<unsigned char>(bytes[at]) << 8 | static_cast<unsigned char>(bytes[at + 1]));
}

void append16(std::string& out, uint16_t value) {
  out += static_cast<char>(value >> 8);
  out += static_cast<char>(value & 0xFF);
}

char lower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; }

// The name at `at`, its labels joined by dots in lower case; `end` is where it
// ends in place (after its first pointer, or its root label). Nothing when it
// runs out of the message, points forward, or grows past a name's length.
std::optional<std::string> readName(std::string_view message, size_t at, size_t& end) {
  std::string name;
  bool jumped = false;
  for (size_t pos = at, jumps = 0;;) {
    if (pos >= message.size()) return std::nullopt;
    const auto length = static_cast<unsigned char>(message[pos]);
    if ((length & 0xC0) == 0xC0) {
      if (pos + 1 >= message.size() || ++jumps > kNameLimit) return std::nullopt;
      const size_t target = (length & 0x3Fu) << 8 | static_cast<unsigned char>(message[pos + 1]);
      if (target >= pos) return std::nullopt;  // only ever back: no loops
      if (!jumped) end = pos + 2;
      jumped = true;
      pos = target;
      continue;
    }
    if (length & 0xC0) return std::nullopt;
    if (length == 0) {
      if (!jumped) end = pos + 1;
      return name;
    }
    if (pos + 1 + length > message.size()) return std::nullopt;
    if (!name.empty()) name += '.';
    for (const char c : message.substr(pos + 1, length)) {
      if (c == '.') return std::nullopt;  // one label, never two
      name += lower(c);
    }
    if (name.size() > kNameLimit) return std::nullopt;
    pos += 1 + length;
  }
}

struct Record {
  std::string owner;
  uint16_t type = 0, klass = 0;
  size_t data = 0, length = 0;  // where its data lies in the message
};

// The character-strings of a TXT record's data, joined; nothing when they
// overrun it.
std::optional<std::string> joinedStrings(std::string_view data) {
  std::string joined;
  for (size_t pos = 0; pos < data.size();) {
    const auto length = static_cast<unsigned char>(data[pos]);
    if (pos + 1 + length > data.size()) return std::nullopt;
    joined.append(data.substr(pos + 1, length));
    pos += 1 + length;
  }
  return joined;
}

}  // namespace

std::optional<std::string> txtQuery(std::string_view name) {
  if (!name.empty() && name.back() == '.') name.remove_suffix(1);
  if (name.empty() || name.size() > 253) return std::nullopt;
  std::string query(kHeaderSize, '\0');
  query[2] = 0x01;  // recursion desired
  query[5] = 0x01;  // one question
  size_t start = 0;
  while (start <= name.size()) {
    const size_t dot = std::min(name.find('.', start), name.size());
    const std::string_view label = name.substr(start, dot - start);
    if (label.empty() || label.size() > 63) return std::nullopt;
    for (const char c : label)
      if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-' || c == '_')) return std::nullopt;
    query += static_cast<char>(label.size());
    query.append(label);
    start = dot + 1;
  }
  query += '\0';
  append16(query, kTypeTxt);
  append16(query, kClassIn);
  return query;
}

Result<std::vector<std::string>> txtRecordsIn(std::string_view message, std::string_view query) {
  using Read = Result<std::vector<std::string>>;
  const auto malformed = [] { return Read::failure("the answer is not a DNS message"); };
  if (message.size() < kHeaderSize || message.size() > kDnsMessageLimit || query.size() < kHeaderSize)
    return malformed();
  size_t queryEnd = 0;
  const auto asked = readName(query, kHeaderSize, queryEnd);
  if (!asked) return Read::failure("the query is not a DNS message");

  const uint16_t flags = read16(message, 2);
  if (read16(message, 0) != read16(query, 0) || !(flags & 0x8000) || (flags & 0x7800))
    return Read::failure("the answer does not answer the query");
  if (flags & 0x0200) return Read::failure("the answer is truncated");
  const unsigned rcode = flags & 0x000F;
  if (rcode == 3) return Read::failure("no such name");
  if (rcode != 0) return Read::failure("the resolver answered with error code " + std::to_string(rcode));

  // The question, echoed.
  size_t pos = 0;
  const auto question = read16(message, 4) == 1 ? readName(message, kHeaderSize, pos) : std::nullopt;
  if (!question || pos + 4 > message.size()) return malformed();
  if (*question != *asked || read16(message, pos) != kTypeTxt || read16(message, pos + 2) != kClassIn)
    return Read::failure("the answer does not answer the query");
  pos += 4;

  std::vector<Record> answers;
  for (uint16_t left = read16(message, 6); left > 0; --left) {
    Record record;
    const auto owner = readName(message, pos, pos);
    if (!owner || pos + 10 > message.size()) return malformed();
    record.owner = *owner;
    record.type = read16(message, pos);
    record.klass = read16(message, pos + 2);
    record.length = read16(message, pos + 8);
    record.data = pos + 10;
    if (record.data + record.length > message.size()) return malformed();
    pos = record.data + record.length;
    answers.push_back(std::move(record));
  }

  // The asked name's records, or those of the name it is an alias of.
  std::string name = *asked;
  for (int step = 0; step <= kAliasLimit; ++step) {
    std::vector<std::string> texts;
    std::optional<std::string> alias;
    for (const Record& record : answers) {
      if (record.owner != name || record.klass != kClassIn) continue;
      if (record.type == kTypeTxt) {
        const auto text = joinedStrings(message.substr(record.data, record.length));
        if (!text) return malformed();
        texts.push_back(*text);
      } else if (record.type == kTypeCname) {
        size_t end = 0;
        alias = readName(message.substr(0, record.data + record.length), record.data, end);
        if (!alias) return malformed();
      }
    }
    if (!texts.empty()) return Read::success(std::move(texts));
    if (!alias) break;
    name = *alias;
  }
  return Read::failure("no TXT record");
}

}  // namespace kestrimora
