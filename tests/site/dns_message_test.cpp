// DNS messages as a DNS-over-HTTPS resolver takes and gives them: the query for
// a name's TXT records, and what an answer may hold, honest or hostile.
#include "site/dns_message.h"

#include <gtest/gtest.h>

#include "support/dns_answer.h"

namespace kestrimora {
namespace {

using testing::dnsAnswer;
using testing::DnsRecord;
using testing::dnsTxtAnswer;
using testing::txtData;

const std::string kName = "_list.kestrimora.test";

std::string query() { return txtQuery(kName).value(); }

TEST(DnsMessage, TheQueryAsksForTheNamesTxtRecords) {
  // The length is given because the text contains zero bytes: 12 bytes of header, 23 of name (1+5,
  // 1+10, 1+4 and the closing zero) and 4 of type and class make 39. The header asks for recursion
  // and counts one question; type 16 is TXT.
  EXPECT_EQ(query(), std::string("\0\0\x01\0\0\x01\0\0\0\0\0\0"
                                 "\x05_list\x0akestrimora\x04test\0\0\x10\0\x01",
                                 39));
  EXPECT_EQ(txtQuery(kName + "."), query());
  // Refused are empty names and labels, a label of 64 bytes where DNS allows 63, and characters
  // outside a host name. The last name breaks the label limit as well as the limit on the whole
  // name.
  for (const std::string& name : std::vector<std::string>{"", ".", "a..b", std::string(64, 'a') + ".test", "a b.test",
                                                          "a/b.test", std::string(254, 'a')})
    EXPECT_EQ(txtQuery(name), std::nullopt) << name;
}

TEST(DnsMessage, TheTxtRecordsOfTheAskedName) {
  const std::string q = query();
  // A character-string holds at most 255 bytes, so 600 become 255 + 255 + 90, and the reader must
  // join them into one record.
  const std::string longText(600, 'x');  // three character-strings
  struct Case {
    const char* what;
    std::string answer;
    std::vector<std::string> records;  // empty: the error below
    std::string error;
  };
  // An alias: the asked name is a CNAME of "l.x.test", whose TXT record follows.
  const std::string alias = std::string("\x01l\x01x\x04test\0", 10);
  // The question starts after the 12-byte header. The loop changes letters only: the length bytes
  // 5, 10 and 4 and the type and class lie below 'a'.
  std::string question = q.substr(12);
  for (char& c : question)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  std::string shouting = q.substr(0, 12) + question;
  // Each damaged answer differs from a good one in one respect. 0x82 sets the answer bit and the
  // truncation bit; 11 bytes are one short of a header; the string claims 9 bytes where 5 follow.
  // The first record starts right after the 39-byte query, so a pointer to offset 39 in its owner
  // field points to itself.
  const Case cases[] = {
      {"two records, one of several strings", dnsTxtAnswer(q, {"a", longText}), {"a", longText}, ""},
      {"an alias followed",
       dnsAnswer(q, {{.type = 5, .data = alias}, {.owner = alias, .data = txtData("aliased")}}),
       {"aliased"},
       ""},
      {"the question echoed in capitals", dnsTxtAnswer(shouting, {"a"}), {"a"}, ""},
      {"NXDOMAIN", dnsTxtAnswer(q, {}, 3), {}, "no such name"},
      {"SERVFAIL", dnsTxtAnswer(q, {}, 2), {}, "the resolver answered with error code 2"},
      {"no TXT record", dnsAnswer(q, {{.type = 1, .data = "\x7f\0\0\x01"}}), {}, "no TXT record"},
      {"another name's record", dnsAnswer(q, {{.owner = alias, .data = txtData("x")}}), {}, "no TXT record"},
      {"another question",
       dnsTxtAnswer(txtQuery("other.test").value(), {"a"}),
       {},
       "the answer does not answer the query"},
      {"another id", "\x12\x34" + dnsTxtAnswer(q, {"a"}).substr(2), {}, "the answer does not answer the query"},
      {"a query, not an answer", q, {}, "the answer does not answer the query"},
      {"truncated", dnsTxtAnswer(q, {"a"}).replace(2, 1, "\x82"), {}, "the answer is truncated"},
      {"short", q.substr(0, 11), {}, "the answer is not a DNS message"},
      {"a record past the end",
       dnsTxtAnswer(q, {"abc"}).substr(0, dnsTxtAnswer(q, {"abc"}).size() - 1),
       {},
       "the answer is not a DNS message"},
      {"a string past its record", dnsAnswer(q, {{.data = "\x09short"}}), {}, "the answer is not a DNS message"},
      {"a pointer forward",
       dnsAnswer(q, {{.owner = "\xC0\xFF", .data = txtData("a")}}),
       {},
       "the answer is not a DNS message"},
      {"a pointer to itself",
       dnsAnswer(q, {{.owner = std::string("\xC0", 1) + static_cast<char>(q.size() + 0), .data = txtData("a")}}),
       {},
       "the answer is not a DNS message"},
      {"a dot inside a label",
       dnsAnswer(q, {{.owner = std::string("\x03\x61.b\0", 5), .data = txtData("a")}}),
       {},
       "the answer is not a DNS message"},
  };
  for (const Case& c : cases) {
    const auto read = txtRecordsIn(c.answer, q);
    // An empty list marks a case that must fail; the assertion comes first because error() is
    // meaningful only then.
    if (c.records.empty()) {
      ASSERT_FALSE(read) << c.what;
      EXPECT_EQ(read.error(), c.error) << c.what;
    } else {
      ASSERT_TRUE(read) << c.what << ": " << read.error();
      EXPECT_EQ(read.value(), c.records) << c.what;
    }
  }
}

// A chain of aliases that never ends, or loops, ends in no record.
TEST(DnsMessage, AnAliasLoopEndsInNoRecord) {
  const std::string q = query();
  // A compression pointer to offset 12, where the question's name starts: the asked name becomes
  // an alias of itself. The pointer leads backward and is well formed, so the outcome is a missing
  // record, not a malformed message.
  const std::string self = std::string("\xC0\x0C", 2);
  EXPECT_EQ(txtRecordsIn(dnsAnswer(q, {{.type = 5, .data = self}}), q).error(), "no TXT record");
}

}  // namespace
}  // namespace kestrimora
