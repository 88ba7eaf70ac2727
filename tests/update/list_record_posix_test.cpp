// The signed list read through DNS-over-HTTPS, with the real HTTPS client
// (libcurl) against stand-in resolvers on loopback: what is stored, what is
// ignored and why, and that a silent resolver holds up nobody.
#include "update/list_record.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/paths.h"
#include "site/dns_message.h"
#include "support/dns_answer.h"
#include "support/log_capture.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "support/tls_gateway.h"
#include "support/utc_time.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::kDay;
using testing::loggedBy;
using testing::rfc3339Utc;
using testing::TempDir;

// Builds signed list records as text, serves them from a loopback resolver over HTTPS and reads
// them back through askListResolvers or refreshListRecord. The outcome is judged by the log's
// text, by the lists handed to the callback and by what storedGatewayList finds afterwards.
// source() ties these together, as the asking and the later read use the same data folder, public
// key and list name. A test gets new keys, a new data folder and its own resolver, while the
// certificates are made once for the suite. A list stored by one ask is still there for the next,
// so their order matters.
constexpr const char* kName = "_list.kestrimora.test";

// What a record says; by default a current list of one mirror.
struct RecordFields {
  uint64_t serial = 500;
  // Worked out anew for each object, so the thirty days count from the moment a case builds its
  // record.
  int64_t expires = unixNow() + 30 * kDay;
  std::string name = kName;
  // Raw JSON, pasted into the record without quotes around it, so a case can give an empty array
  // as [].
  std::string gateways = R"(["https://m1.example/open"])";
};

// The signature comes first and the JSON follows with no separator, and one base64 text covers
// both, so a reader has to know where the signature ends. What is signed is the JSON byte for
// byte: a field changed after signing no longer verifies.
std::string recordText(const testing::SigningKey& key, const RecordFields& fields = {}) {
  const std::string bytes = R"({"list":")" + fields.name + R"(","serial":)" + std::to_string(fields.serial) +
                            R"(,"expires":")" + rfc3339Utc(fields.expires) + R"(","gateways":)" + fields.gateways +
                            R"(,"feeds":[]})";
  return std::string(kListRecordPrefix) + base64Encode(key.sign(bytes) + bytes);
}

// A resolver that answers every TXT query with what the case sets.
class Resolver {
 public:
  explicit Resolver(const testing::TestCertificates& certificates)
      : server_(certificates.serverCert, certificates.serverKey,
                [this](const testing::RecordedRequest& request) { return answer(request); }) {}
  // The TXT records to answer with, and the answer's code.
  void answerWith(std::vector<std::string> texts, int rcode = 0) {
    std::lock_guard lock(mutex_);
    texts_ = std::move(texts);
    rcode_ = rcode;
    // A fixed reply wins over the TXT records in answer(), so one left by an earlier replyWith
    // would hide these texts.
    reply_.reset();
  }
  // This reply instead of an answer.
  void replyWith(HttpReply reply) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(reply);
  }
  std::string url() const { return "https://localhost:" + std::to_string(server_.port()) + "/dns-query"; }
  std::vector<testing::RecordedRequest> requests() const { return server_.requests(); }

 private:
  HttpReply answer(const testing::RecordedRequest& request) {
    std::lock_guard lock(mutex_);
    // Looked at before the request is read, so the fixed reply goes out whatever was asked.
    if (reply_) return *reply_;
    const auto query = testing::dnsQueryOf(request.target);
    // A target without a readable query, or another Accept header, gets a 400 in place of an
    // answer. A client that asked wrongly would therefore fail the cases that expect a list to be
    // stored.
    if (!query || request.header("Accept") != "application/dns-message") return plainError(400, "no query");
    HttpReply reply;
    reply.set("Content-Type", "application/dns-message");
    reply.body = testing::dnsTxtAnswer(*query, texts_, rcode_);
    return reply;
  }

  std::mutex mutex_;
  std::vector<std::string> texts_;
  int rcode_ = 0;
  std::optional<HttpReply> reply_;
  // Declared last, so it is built after the mutex and the answers its handler uses, and is
  // destroyed before them.
  testing::TlsServer server_;
};

class ListRecord : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    certificateDir_ = new TempDir();
    certificates_ = new testing::TestCertificates(certificateDir_->path());
  }
  static void TearDownTestSuite() {
    delete certificates_;
    delete certificateDir_;
  }
  void SetUp() override {
    // The resolver member has already been built from these certificates by now. If making them
    // failed, this fatal failure keeps the test's body from running.
    ASSERT_TRUE(certificates_->ok);
    settings_.extraTrustedCa = certificates_->caCert;
    settings_.responseHeaders = 2000ms;
  }
  ListSource source(std::vector<std::string> resolvers) const {
    return {std::move(resolvers), {data_.path(), key_.publicKey(), "", unixNow(), kName}};
  }
  // Asks the resolvers once; the log's text, and the lists handed on.
  std::pair<std::string, std::vector<GatewayList>> ask(const std::vector<std::string>& resolvers,
                                                       std::chrono::milliseconds within = 3s) {
    std::vector<GatewayList> handed;
    const std::string text = loggedBy([&](LauncherLog& log) {
      // One deadline on the steady clock is passed for the whole call, however many resolvers it
      // names. The callback fills handed by reference.
      askListResolvers(source(resolvers), log, settings_, std::chrono::steady_clock::now() + within,
                       [&](const GatewayList& list) { handed.push_back(list); });
    });
    return {text, handed};
  }
  // Names no resolver, because only the source's key part is used: this reads the data folder and
  // sends no request.
  std::optional<GatewayList> stored() const { return storedGatewayList(source({}).key); }

  static inline TempDir* certificateDir_ = nullptr;
  static inline testing::TestCertificates* certificates_ = nullptr;
  // Needs the suite's certificates when the fixture is constructed; SetUpTestSuite has run by
  // then.
  Resolver resolver_{*certificates_};
  testing::SigningKey key_, otherKey_;
  TempDir data_;
  GatewaySettings settings_;
};

// The cases share one data folder and lean on their order. The refusals come first, while nothing
// is stored; the good record then stores serial 500, which makes its repeat silent and 499 too
// low, until 700 replaces it.
TEST_F(ListRecord, AResolversAnswerIsJudgedAsTheManifestsListIs) {
  const std::string from = "list record from " + resolver_.url();
  // The prefix is added in front of these characters, so the record passes the limit by just the
  // prefix's length.
  const std::string big(kListRecordLimit, 'x');
  struct RecordCase {
    const char* what;
    std::vector<std::string> texts;
    int rcode;
    std::string line;  // after "list record from RESOLVER"
  };
  const RecordCase cases[] = {
      {"another key", {recordText(otherKey_)}, 0, " ignored: the signature does not verify\n"},
      {"another list",
       {recordText(key_, {.name = "_other.kestrimora.test"})},
       0,
       " ignored: the record is for another list name\n"},
      {"expired", {recordText(key_, {.expires = unixNow() - 2 * kDay})}, 0, " ignored: the record expired\n"},
      {"a mirror that breaks the rule",
       {recordText(key_, {.gateways = R"(["http://m1.example/open"])"})},
       0,
       " ignored: gateways: http://m1.example/open breaks the address rule\n"},
      {"malformed", {std::string(kListRecordPrefix) + "not base64"}, 0, " ignored: it is not a list record\n"},
      {"another kind of record only", {"v=spf1 -all"}, 0, " ignored: it is not a list record\n"},
      {"too large", {std::string(kListRecordPrefix) + big}, 0, " ignored: the record is larger than 8192 bytes\n"},
      {"no such name", {}, 3, " ignored: no such name\n"},
      {"good, beside another kind of record",
       {"v=spf1 -all", recordText(key_)},
       0,
       ": gateway list 500 stored: 1 mirrors, 0 feed addresses\n"},
      {"the same again: nothing new", {recordText(key_)}, 0, ""},
      {"a lower serial",
       {recordText(key_, {.serial = 499})},
       0,
       " ignored: its serial 499 is lower than the stored list's 500\n"},
      {"of several, the newest",
       {recordText(key_, {.serial = 600}), recordText(key_, {.serial = 700, .gateways = "[]"})},
       0,
       ": gateway list 700 stored: 0 mirrors, 0 feed addresses\n"},
  };
  for (const RecordCase& c : cases) {
    resolver_.answerWith(c.texts, c.rcode);
    const auto [text, handed] = ask({resolver_.url()});
    EXPECT_EQ(text, c.line.empty() ? "" : from + c.line) << c.what;
    // The callback is expected just where a list was stored. A refused record hands nothing on,
    // and neither does the silent repeat of serial 500.
    EXPECT_EQ(handed.size(), c.line.starts_with(": gateway list") ? 1u : 0u) << c.what;
  }
  const auto list = stored();
  ASSERT_TRUE(list);
  EXPECT_EQ(list->serial, 700u);
  // The record with serial 700 names no mirrors, so an empty list has replaced the one mirror of
  // serial 500.
  EXPECT_EQ(list->gateways, std::vector<std::string>{});
  // Searching from position 0 can match only at the start, so the rest of the encoded query is
  // left open.
  EXPECT_EQ(resolver_.requests().at(0).target.rfind("/dns-query?dns=AAABAAABAAAAAAAA", 0), 0u);
}

// Whatever a resolver sends is bounded: an answer beyond a DNS message's size,
// an error status, a silent resolver beside one that answers.
TEST_F(ListRecord, ResolversThatFailAreBoundedAndHoldUpNoList) {
  HttpReply huge;
  // One byte over the limit: 65536 bytes where 65535 are allowed.
  huge.body = std::string(kDnsMessageLimit + 1, '\0');
  resolver_.replyWith(huge);
  EXPECT_EQ(ask({resolver_.url()}).first,
            "list record from " + resolver_.url() + " ignored: the answer is larger than 65535 bytes\n");
  resolver_.replyWith(plainError(503, "busy"));
  EXPECT_EQ(ask({resolver_.url()}).first,
            "list record from " + resolver_.url() + " ignored: the resolver answered HTTP status=503\n");

  // A black hole asked beside a resolver that answers: the list is handed on
  // at once, not when the black hole's time is up.
  Resolver blackHole(*certificates_);
  HttpReply silent;
  // The header's number says after how many bytes the server goes quiet; with 0 that is before the
  // answer's first byte.
  silent.set(testing::kStallHeader, "0");
  blackHole.replyWith(silent);
  resolver_.answerWith({recordText(key_)});
  std::chrono::steady_clock::time_point handedAt, start = std::chrono::steady_clock::now();
  const std::string text = loggedBy([&](LauncherLog& log) {
    // The black hole is named first and the call may run until four seconds after start, yet the
    // list has to be handed on within three.
    askListResolvers(source({blackHole.url(), resolver_.url()}), log, settings_, start + 4s,
                     [&](const GatewayList&) { handedAt = std::chrono::steady_clock::now(); });
  });
  EXPECT_LT(handedAt - start, 3s) << text;
  EXPECT_NE(text.find("list record from " + resolver_.url() + ": gateway list 500 stored"), std::string::npos) << text;
  // Looked for as a part of the text, since neither the order of the two lines nor the exact
  // reason for the black hole's failure is fixed.
  EXPECT_NE(text.find("list record from " + blackHole.url() + " ignored: "), std::string::npos) << text;
  ASSERT_TRUE(stored());
}

// The background asks at most once a day; a time kept from the future counts
// as none.
TEST_F(ListRecord, TheBackgroundAsksOnceADay) {
  resolver_.answerWith({recordText(key_)});
  const auto refresh = [&] {
    return loggedBy([&](LauncherLog& log) {
      // Never raised, so nothing but the kept time can hold a refresh back.
      OneShotSignal stop;
      refreshListRecord(source({resolver_.url()}), log, settings_, stop);
    });
  };
  EXPECT_EQ(refresh(),
            "list record from " + resolver_.url() + ": gateway list 500 stored: 1 mirrors, 0 feed addresses\n");
  EXPECT_EQ(refresh(), "");
  EXPECT_EQ(resolver_.requests().size(), 1u);
  // Three days ahead. Taken at its word, such a time would keep the background quiet until the
  // clock had caught up with it.
  ASSERT_TRUE(replaceFile(joinPath(data_.path(), "gateway-list-asked.txt"), std::to_string(unixNow() + 3 * kDay)));
  // The log is no help here, as a record that is already stored is passed over in silence. The
  // request count shows that the resolver was asked.
  refresh();
  EXPECT_EQ(resolver_.requests().size(), 2u);
}

}  // namespace
}  // namespace kestrimora
