#pragma once
// What a DNS-over-HTTPS resolver answers, for the tests' stand-in resolvers:
// the query out of a GET's "dns" parameter, and an answer that echoes its
// question and carries TXT records of its name.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kestrimora::testing {

// The DNS message in the "dns" parameter of a request target; nothing when it
// has none, or not in unpadded base64url.
inline std::optional<std::string> dnsQueryOf(std::string_view target) {
  const size_t at = target.find("?dns=");
  if (at == std::string_view::npos) return std::nullopt;
  const std::string_view text = target.substr(at + 5, target.find('&', at) - at - 5);
  static constexpr std::string_view kAlphabet = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string bytes;
  uint32_t bits = 0;
  int count = 0;
  for (const char c : text) {
    const size_t value = kAlphabet.find(c);
    if (value == std::string_view::npos) return std::nullopt;
    bits = bits << 6 | static_cast<uint32_t>(value);
    count += 6;
    if (count >= 8) {
      count -= 8;
      bytes += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return bytes;
}

// A TXT record's data: `text` in character-strings of at most 255 bytes.
inline std::string txtData(std::string_view text) {
  std::string data;
  do {
    const std::string_view piece = text.substr(0, 255);
    data += static_cast<char>(piece.size());
    data.append(piece);
    text.remove_prefix(piece.size());
  } while (!text.empty());
  return data;
}

// One resource record of the answer: its owner's name as wire bytes (0xC0 0x0C
// points at the question's name), its type and its data.
struct DnsRecord {
  std::string owner = std::string("\xC0\x0C", 2);
  uint16_t type = 16;
  std::string data;
};

// The answer to `query`, its question echoed, with `records` and `rcode`.
inline std::string dnsAnswer(std::string_view query, const std::vector<DnsRecord>& records, int rcode = 0) {
  const auto put16 = [](std::string& out, unsigned value) {
    out += static_cast<char>(value >> 8 & 0xFF);
    out += static_cast<char>(value & 0xFF);
  };
  std::string answer(query.substr(0, 2));
  put16(answer, 0x8180u | static_cast<unsigned>(rcode));
  put16(answer, 1);
  put16(answer, static_cast<unsigned>(records.size()));
  put16(answer, 0);
  put16(answer, 0);
  answer.append(query.substr(12));
  for (const DnsRecord& record : records) {
    answer += record.owner;
    put16(answer, record.type);
    put16(answer, 1);
    answer.append(std::string("\0\0\x01\x2C", 4));  // five minutes to live
    put16(answer, static_cast<unsigned>(record.data.size()));
    answer += record.data;
  }
  return answer;
}

// The answer whose TXT records are `texts`.
inline std::string dnsTxtAnswer(std::string_view query, const std::vector<std::string>& texts, int rcode = 0) {
  std::vector<DnsRecord> records;
  for (const std::string& text : texts) records.push_back({.data = txtData(text)});
  return dnsAnswer(query, records, rcode);
}

}  // namespace kestrimora::testing
