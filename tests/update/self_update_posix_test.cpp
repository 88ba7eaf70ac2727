// The whole update check and its application against a loopback HTTPS feed,
// with the real HTTPS client (libcurl) and a throwaway feed key: what is
// downloaded, what is refused and why, and what the record keeps.
#include "update/self_update.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <map>
#include <mutex>
#include <thread>

#include "base/clock.h"
#include "base/encoding.h"
#include "base/files.h"
#include "base/paths.h"
#include "support/eventually.h"
#include "support/log_capture.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "support/tls_gateway.h"
#include "support/utc_time.h"
#include "update/gateway_list.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::kDay;
using testing::loggedBy;
using testing::rfc3339Utc;
using testing::TempDir;

// Runs whole update checks against one HTTPS feed on loopback and follows what they leave in a
// data folder: the waiting installer, the update record and the stored gateway list. offer() puts
// a manifest, its signature and an installer on the feed, check() or checkKeepingRecord() runs a
// check and returns the log's text, and applyPendingUpdate and noteInstalledUpdate play the
// launcher's end and its next start. The feed is shared by the suite, so its replies are cleared
// before each test and its requests are counted from a mark. check() forgets the record first;
// rules that span several checks need checkKeepingRecord().
std::string sha256Hex(std::string_view bytes) {
  Sha256 hash;
  hash.add(bytes);
  return hexLower(hash.finish());
}

// A feed: what it serves by path, changed by each case.
class Feed {
 public:
  explicit Feed(const testing::TestCertificates& certificates)
      : server_(certificates.serverCert, certificates.serverKey,
                [this](const testing::RecordedRequest& request) { return answer(request); }) {}

  void serve(const std::string& path, HttpReply reply) {
    std::lock_guard lock(mutex_);
    replies_[path] = std::move(reply);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    replies_.clear();
  }
  std::string url(const std::string& path) const {
    return "https://localhost:" + std::to_string(server_.port()) + path;
  }
  size_t requestCount() const { return server_.requests().size(); }
  std::vector<testing::RecordedRequest> requests() const { return server_.requests(); }

 private:
  HttpReply answer(const testing::RecordedRequest& request) {
    HttpReply reply;
    {
      // Held just while the reply is copied. A pause below under the same lock would keep serve(),
      // clear() and other requests waiting.
      std::lock_guard lock(mutex_);
      const auto found = replies_.find(request.target);
      // A path that is not served answers 404, so clear() alone makes the feed look as if it had
      // gone.
      if (found == replies_.end()) return plainError(404, "not found");
      reply = found->second;
    }
    if (const std::string* pause = reply.header("X-Test-Pause-Ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(*pause)));
      // The header is an instruction to this server and is taken out before the reply goes to the
      // client.
      std::erase_if(reply.headers, [](const auto& header) { return header.first == "X-Test-Pause-Ms"; });
    }
    return reply;
  }

  std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  // Comes after the mutex and the replies, because its handler uses both: they have to exist
  // before it starts and until it has stopped.
  testing::TlsServer server_;
};

// What a manifest says beside its release; by default a manifest of the
// suite's feed, current for a month.
struct ManifestFields {
  std::string installer = "kestrimora-setup.exe";
  std::string product = "Kestrimora";
  uint64_t serial = 100;
  std::string expires = rfc3339Utc(unixNow() + 30 * kDay);
  std::string feed;     // empty: the suite's feed
  std::string padding;  // white space after the object
  std::string lists;    // further members, such as the gateway list's: ,"gateways":[...]
};

HttpReply body(std::string bytes) {
  HttpReply reply;
  reply.body = std::move(bytes);
  return reply;
}

class SelfUpdate : public ::testing::Test {
 protected:
  // One CA and one feed server for the suite: making certificates takes a while.
  static void SetUpTestSuite() {
    certificateDir_ = new TempDir();
    certificates_ = new testing::TestCertificates(certificateDir_->path());
    feedServer_ = new Feed(*certificates_);
  }
  static void TearDownTestSuite() {
    // In reverse order of making: the feed was built from the certificates, and those were made in
    // the directory.
    delete feedServer_;
    delete certificates_;
    delete certificateDir_;
  }
  void SetUp() override {
    ASSERT_TRUE(certificates_->ok);
    feed_.clear();
    // The server keeps its requests over the whole suite, so a test compares with this mark and
    // not with zero.
    requestsBefore_ = feed_.requestCount();
    settings_.feed = feed_.url("/feed/update.json");
    settings_.publicKey = key_.publicKey();
    // The version that the cases' releases are measured against: 1.2.3 is newer, 0.8.9 older and
    // 0.9.0 the same.
    settings_.running = {0, 9, 0};
    settings_.dataDir = data_.path();
    settings_.installedCopy = true;
    settings_.extraTrustedCa = certificates_->caCert;
    settings_.manifestTime = 3000ms;
    settings_.downloadTime = 3000ms;
    settings_.responseHeaders = 1000ms;
    settings_.stall = {2000ms, 60s, 0};  // beyond the wait for headers
  }

  // fields.lists goes inside the object and so begins with a comma, while the padding comes after
  // the closing brace. Both are part of the bytes that get signed.
  std::string manifest(const std::string& version, uint64_t size, const std::string& sha256,
                       const ManifestFields& fields = {}) {
    return R"({"product":")" + fields.product + R"(","feed":")" + (fields.feed.empty() ? settings_.feed : fields.feed) +
           R"(","version":")" + version + R"(","serial":)" + std::to_string(fields.serial) + R"(,"expires":")" +
           fields.expires + R"(","installer":")" + fields.installer + R"(","size":)" + std::to_string(size) +
           R"(,"sha256":")" + sha256 + R"(")" + fields.lists + "}" + fields.padding;
  }
  // The feed offers `manifest`, signed by `signer`, and the installer's bytes.
  void offer(const std::string& manifestBytes, const testing::SigningKey& signer, HttpReply installer) {
    // Cleared first, so that no reply of an earlier offer, such as a stalled or delayed one, stays
    // beside the new ones.
    feed_.clear();
    feed_.serve("/feed/update.json", body(manifestBytes));
    // Signed over the very bytes served above. To part the two, a case serves one of the paths
    // again afterwards.
    feed_.serve("/feed/update.json.sig", body(signer.sign(manifestBytes)));
    feed_.serve("/feed/kestrimora-setup.exe", std::move(installer));
  }
  // The stored list's mirrors as a start reads them, and what that read logged.
  std::pair<std::optional<std::vector<std::string>>, std::string> mirrors() {
    std::optional<std::vector<std::string>> found;
    const std::string text = loggedBy([&](LauncherLog& log) { found = signedGatewayMirrors(settings_, log); });
    // An absent value means that no stored list names mirrors and the built-in ones stand; an
    // empty vector means that the list names none on purpose.
    return std::make_pair(found, text);
  }
  // Uses the default serial 100, which later cases rely on when they offer or record higher ones.
  void offerGood() { offer(manifest("1.2.3", installer_.size(), sha256Hex(installer_)), key_, body(installer_)); }

  // One check with a fresh record; the log's text.
  std::string check(const UpdateSettings& settings) {
    // Takes away the last check's time, the highest serial seen, the pending update and a release
    // given up on. The installer and the stored gateway list are files of their own and stay, so a
    // test that must start without them removes them itself.
    removeFile(updateRecordPath(data_.path()));
    return checkKeepingRecord(settings);
  }
  // With the record kept, a second check within the interval asks nothing. Tests that check
  // repeatedly therefore set the interval to zero.
  std::string checkKeepingRecord(const UpdateSettings& settings) {
    return loggedBy([&](LauncherLog& log) {
      OneShotSignal stop;
      checkForUpdate(settings, log, stop);
    });
  }
  bool installerWaits() const { return pathKind(updateInstallerPath(data_.path())) == PathKind::File; }
  // Anything at that path counts, a directory included, unlike installerWaits(), which wants a
  // file.
  bool partLeft() const { return pathKind(updateInstallerPath(data_.path()) + ".part") != PathKind::Missing; }
  UpdateRecord record() const { return loadUpdateRecord(updateRecordPath(data_.path())); }
  // Whether the feed was asked for `path` after its first `since` requests.
  bool requested(const std::string& path, size_t since) const {
    const auto requests = feed_.requests();
    // since is capped at the number of requests, so the start of the search cannot lie beyond the
    // end.
    return std::any_of(requests.begin() + static_cast<long>(std::min(since, requests.size())), requests.end(),
                       [&](const auto& r) { return r.target == path; });
  }

  static inline TempDir* certificateDir_ = nullptr;
  static inline testing::TestCertificates* certificates_ = nullptr;
  static inline Feed* feedServer_ = nullptr;
  // Bound when the fixture is constructed, so the suite's feed has to exist by then.
  Feed& feed_ = *feedServer_;
  size_t requestsBefore_ = 0;
  testing::SigningKey key_, otherKey_;
  TempDir data_;
  UpdateSettings settings_;
  // 200000 characters and the 13 of the closing words make the 200013 bytes that the size refusals
  // name.
  const std::string installer_ = std::string(200000, 'x') + "the new setup";
};

TEST_F(SelfUpdate, ANewerSignedReleaseIsDownloadedVerifiedAndRecorded) {
  offerGood();
  EXPECT_EQ(check(settings_), "update 1.2.3 verified; it installs when the launcher ends\n");
  EXPECT_EQ(readWholeFile(updateInstallerPath(data_.path()), kInstallerSizeLimit), installer_);
  const UpdateRecord record = loadUpdateRecord(updateRecordPath(data_.path()));
  ASSERT_TRUE(record.pending);
  EXPECT_EQ(record.pending->version, (Version{1, 2, 3}));
  EXPECT_EQ(record.pending->from, (Version{0, 9, 0}));
  EXPECT_EQ(record.pending->sha256, sha256Hex(installer_));
  // The download itself uses up no attempt; starting the setup does.
  EXPECT_EQ(record.pending->attempts, 0);
  EXPECT_EQ(pathKind(updateInstallerPath(data_.path()) + ".part"), PathKind::Missing);

  // Within a day the feed is not asked again; an installer already verified is
  // not downloaded again either.
  const size_t requests = feed_.requestCount();
  EXPECT_EQ(checkKeepingRecord(settings_), "");
  EXPECT_EQ(feed_.requestCount(), requests);
  // A zero interval makes the next check due at once, while the record still knows the verified
  // installer.
  settings_.interval = 0s;
  EXPECT_EQ(checkKeepingRecord(settings_), "update 1.2.3 verified; it installs when the launcher ends\n");
  EXPECT_EQ(feed_.requestCount(), requests + 2) << "the manifest and its signature only";
}

TEST_F(SelfUpdate, EveryRefusalLeavesNothingToInstall) {
  const std::string hash = sha256Hex(installer_);
  const uint64_t size = installer_.size();
  HttpReply cut = body(installer_);
  // The connection ends early, where the stalled answer below stays open and goes quiet. The two
  // have to be told apart in the log.
  cut.set(testing::kCutHeader, "1000");
  HttpReply stalled = body(installer_);
  stalled.set(testing::kStallHeader, "100000");
  HttpReply slow = body(manifest("1.2.3", size, hash));
  // The pause is longer than the one second allowed for headers and the two seconds of the stall
  // rule, but shorter than the three seconds for the whole manifest. The time-out in the log is
  // thus the one for the headers.
  slow.set("X-Test-Pause-Ms", "2500");
  struct Case {
    const char* name;
    std::function<void()> arrange;
    std::string line;
  };
  const std::string feedUrl = settings_.feed;
  const Case cases[] = {
      {"another key", [&] { offer(manifest("1.2.3", size, hash), otherKey_, body(installer_)); },
       "update refused: the signature does not verify\n"},
      {"changed after signing",
       [&] {
         offerGood();
         feed_.serve("/feed/update.json", body(manifest("1.2.4", size, hash)));
       },
       "update refused: the signature does not verify\n"},
      {"another installer's hash", [&] { offer(manifest("1.2.3", size, hash), key_, body(std::string(size, 'y'))); },
       "update refused: the installer's SHA-256 differs from the manifest's\n"},
      {"a smaller installer", [&] { offer(manifest("1.2.3", size, hash), key_, body(installer_.substr(1))); },
       "update refused: the installer's size differs from the manifest's 200013\n"},
      {"a larger installer", [&] { offer(manifest("1.2.3", size, hash), key_, body(installer_ + "!")); },
       "update refused: the installer's size differs from the manifest's 200013\n"},
      {"a download cut short", [&] { offer(manifest("1.2.3", size, hash), key_, cut); },
       "update failed: Get \"" + feed_.url("/feed/kestrimora-setup.exe") + "\": unexpected EOF\n"},
      {"a download that stalls", [&] { offer(manifest("1.2.3", size, hash), key_, stalled); },
       "update failed: Get \"" + feed_.url("/feed/kestrimora-setup.exe") + "\": transfer stalled\n"},
      {"a manifest past its expiry",
       [&] {
         // A minute beyond the day that an expired manifest is still allowed.
         offer(manifest("1.2.3", size, hash, {.expires = rfc3339Utc(unixNow() - kDay - 60)}), key_, body(installer_));
       },
       "update refused: the manifest expired\n"},
      {"a manifest of another feed signed by the same key",
       [&] {
         offer(manifest("1.2.3", size, hash, {.feed = "https://localhost/other/update.json"}), key_, body(installer_));
       },
       "update refused: the manifest is for another feed\n"},
      {"an older version", [&] { offer(manifest("0.8.9", size, hash), key_, body(installer_)); },
       "update refused: version 0.8.9 is not newer than 0.9.0\n"},
      {"the same version", [&] { offer(manifest("0.9.0", size, hash), key_, body(installer_)); },
       "update: none newer than 0.9.0\n"},
      {"another product", [&] { offer(manifest("1.2.3", size, hash, {.product = "Other"}), key_, body(installer_)); },
       "update refused: the manifest is for another product\n"},
      {"an installer elsewhere over http",
       [&] {
         // The installer's address is judged before anything is fetched from it, so no server has
         // to listen there.
         offer(manifest("1.2.3", size, hash, {.installer = "http://localhost/setup.exe"}), key_, body(installer_));
       },
       "update refused: the installer is neither a file name nor an https address\n"},
      {"no feed there", [&] { feed_.clear(); }, "update failed: " + feedUrl + " answered HTTP 404\n"},
      {"a feed past its time-out",
       [&] {
         offerGood();
         // Served after offerGood(), because that clears the feed; the manifest is the good one
         // and only its delay is new.
         feed_.serve("/feed/update.json", slow);
       },
       "update failed: Get \"" + feedUrl + "\": timeout awaiting response headers\n"},
      {"a feed too large", [&] { offer(std::string(kManifestSizeLimit + 1, ' '), key_, body(installer_)); },
       "update failed: " + feedUrl + " is larger than 65536 bytes\n"},
      {"a feed that is not JSON", [&] { offer("<html>moved</html>", key_, body(installer_)); },
       "update refused: the manifest is not a JSON object\n"},
  };
  for (const Case& c : cases) {
    c.arrange();
    // The whole log text is compared, so a second line would fail the case as well.
    EXPECT_EQ(check(settings_), c.line) << c.name;
    // Neither the feed nor the record would show a leftover to the next case, but an installer
    // file would stay in the shared data folder. Each case is therefore checked before the next
    // one is arranged.
    EXPECT_FALSE(installerWaits()) << c.name;
    EXPECT_EQ(pathKind(updateInstallerPath(data_.path()) + ".part"), PathKind::Missing) << c.name;
    EXPECT_FALSE(loadUpdateRecord(updateRecordPath(data_.path())).pending) << c.name;
  }
}

// A stop (the launcher's end) ends the check within a few tens of
// milliseconds wherever its transfer waits, long before any of its limits;
// nothing is logged and no partial file stays.
TEST_F(SelfUpdate, AStopEndsAStalledTransferAtOnce) {
  // No limit can run out while the test lasts, so a transfer that ends was ended by the stop.
  settings_.manifestTime = settings_.downloadTime = settings_.responseHeaders = 60s;
  settings_.stall = {60s, 60s, 0};
  // The padding makes the answer long enough for the stall at byte 1000 to fall inside the body.
  // White space after the object is still valid JSON, so the check goes on to the signature and
  // the installer.
  const std::string bytes =
      manifest("1.2.3", installer_.size(), sha256Hex(installer_), {.padding = std::string(2000, ' ')});
  struct Case {
    const char* name;
    std::string path;
    size_t stallAfter;  // bytes of the whole answer, headers included
  };
  const Case cases[] = {
      {"in the manifest's headers", "/feed/update.json", 20},
      {"in the manifest's body", "/feed/update.json", 1000},
      {"in the signature's headers", "/feed/update.json.sig", 20},
      {"in the installer's body", "/feed/kestrimora-setup.exe", 100000},
  };
  for (const Case& c : cases) {
    offer(bytes, key_, body(installer_));
    // The same bytes as offered for this path, so the stall is the one difference from a good
    // feed.
    HttpReply stall = c.path == "/feed/kestrimora-setup.exe" ? body(installer_)
                      : c.path == "/feed/update.json"        ? body(bytes)
                                                             : body(key_.sign(bytes));
    stall.set(testing::kStallHeader, std::to_string(c.stallAfter));
    feed_.serve(c.path, stall);
    removeFile(updateRecordPath(data_.path()));
    // Earlier cases asked for the same paths, so the search for this case's request begins after
    // theirs.
    const size_t since = feed_.requestCount();
    TempDir logDir;
    LauncherLog log;
    log.open(logDir.path());
    OneShotSignal stop;
    std::thread checking([&] { checkForUpdate(settings_, log, stop); });
    // The stop must not come before the check has reached the transfer that stalls, or it would
    // end some earlier step.
    ASSERT_TRUE(testing::eventually([&] { return requested(c.path, since); }, 10s)) << c.name;
    std::this_thread::sleep_for(300ms);  // the answer's first bytes are in, then nothing
    const auto stopped = std::chrono::steady_clock::now();
    stop.raise();
    checking.join();
    // A wide margin for a busy machine, yet far below the limits of a minute.
    EXPECT_LT(std::chrono::steady_clock::now() - stopped, 2s) << c.name;
    log.close();
    EXPECT_EQ(readWholeFile(logDir.file("launcher.log")), "") << c.name;
    EXPECT_FALSE(partLeft()) << c.name;
    EXPECT_FALSE(installerWaits()) << c.name;
  }
}

// Whoever holds the feed's host but not its key can neither serve an older
// signed manifest, nor swap the waiting release for a lower one, nor keep the
// feed quiet unnoticed.
TEST_F(SelfUpdate, NobodyCanWindTheFeedBackOrHoldItStill) {
  settings_.interval = 0s;
  // One byte longer than the usual installer, so its size and its hash both tell the two files
  // apart.
  const std::string newer = installer_ + "4";
  offer(manifest("1.2.4", newer.size(), sha256Hex(newer), {.serial = 200}), key_, body(newer));
  EXPECT_EQ(check(settings_), "update 1.2.4 verified; it installs when the launcher ends\n");
  EXPECT_EQ(record().highestSerial, 200u);

  // The version is higher than the waiting 1.2.4, but the serial has gone back from 200 to 150.
  // The serial decides, whatever the version.
  offer(manifest("1.2.5", installer_.size(), sha256Hex(installer_), {.serial = 150}), key_, body(installer_));
  EXPECT_EQ(checkKeepingRecord(settings_),
            "update refused: the manifest's serial 150 is older than 200, already seen\n");
  offerGood();  // 1.2.3, serial 100
  EXPECT_EQ(checkKeepingRecord(settings_),
            "update refused: the manifest's serial 100 is older than 200, already seen\n");
  // This serial passes, so the refusal has to come from the version: 1.2.3 is newer than the
  // running 0.9.0 but older than the waiting 1.2.4.
  offer(manifest("1.2.3", installer_.size(), sha256Hex(installer_), {.serial = 300}), key_, body(installer_));
  EXPECT_EQ(checkKeepingRecord(settings_),
            "update refused: version 1.2.3 is older than 1.2.4, which waits to be installed\n");
  EXPECT_EQ(readWholeFile(updateInstallerPath(data_.path()), kInstallerSizeLimit), newer);
  // The refused manifest was signed and current, so its serial counts as seen although its release
  // was not taken.
  EXPECT_EQ(record().highestSerial, 300u);

  // Quiet for fifteen days: the failed check says so.
  UpdateRecord quiet = record();
  // The days of silence are counted from this time. A failed check leaves it alone, which is why
  // the second check below reports the same fifteen days again.
  quiet.lastValid = unixNow() - 15 * kDay;
  saveUpdateRecord(updateRecordPath(data_.path()), quiet);
  feed_.clear();
  EXPECT_EQ(checkKeepingRecord(settings_),
            "update failed: " + settings_.feed + " answered HTTP 404\n" + "update feed: nothing valid for 15 days\n");
  EXPECT_EQ(checkKeepingRecord(settings_),
            "update failed: " + settings_.feed + " answered HTTP 404\n" + "update feed: nothing valid for 15 days\n");
  // A valid answer resets the count; silence since the first check counts too.
  offer(manifest("1.2.4", newer.size(), sha256Hex(newer), {.serial = 300}), key_, body(newer));
  // Serial 300 equals the highest seen and is accepted, so an unchanged feed stays valid.
  EXPECT_EQ(checkKeepingRecord(settings_), "update 1.2.4 verified; it installs when the launcher ends\n");
  feed_.clear();
  // The valid answer just before started the count again, so the failure is reported without the
  // line about silence.
  EXPECT_EQ(checkKeepingRecord(settings_), "update failed: " + settings_.feed + " answered HTTP 404\n");
  removeFile(updateRecordPath(data_.path()));
  // With the record gone there is no valid answer to count from, and the count starts with this
  // check. A threshold of zero brings the line out at once, with 0 days.
  settings_.silenceNoted = 0s;
  EXPECT_EQ(checkKeepingRecord(settings_),
            "update failed: " + settings_.feed + " answered HTTP 404\n" + "update feed: nothing valid for 0 days\n");
}

// The site owner's gateway list comes only with a manifest that passes every
// check, stays while it verifies, and never gives way to an older one.
TEST_F(SelfUpdate, TheSignedGatewayListIsTakenOnlyFromACurrentManifest) {
  settings_.interval = 0s;
  const std::string hash = sha256Hex(installer_);
  const uint64_t size = installer_.size();
  // Begins with a comma, as it is pasted in after the manifest's last member.
  const std::string good = R"(,"gateways":["https://m1.example/open"],"feeds":["https://f2.example/update.json"])";
  struct Case {
    const char* name;
    std::string manifest;
    const testing::SigningKey* signer;
    std::string line;  // the check's last line
  };
  // The version offered is the running one, so no installer is fetched and the list is the matter
  // at hand. The first three manifests are refused as a whole. In the others the list alone is
  // refused, and the check goes on to report that nothing newer is offered.
  const Case cases[] = {
      {"signed by another key", manifest("0.9.0", size, hash, {.lists = good}), &otherKey_,
       "update refused: the signature does not verify\n"},
      {"of another feed", manifest("0.9.0", size, hash, {.feed = "https://localhost/other.json", .lists = good}), &key_,
       "update refused: the manifest is for another feed\n"},
      {"expired", manifest("0.9.0", size, hash, {.expires = rfc3339Utc(unixNow() - 2 * kDay), .lists = good}), &key_,
       "update refused: the manifest expired\n"},
      {"a mirror with a port", manifest("0.9.0", size, hash, {.lists = R"(,"gateways":["https://m.example:8443/o"])"}),
       &key_,
       "update: gateway list refused: gateways: https://m.example:8443/o breaks the address rule\n"
       "update: none newer than 0.9.0\n"},
      {"a mirror with a path of two segments",
       manifest("0.9.0", size, hash, {.lists = R"(,"gateways":["https://m.example/a/b"])"}), &key_,
       "update: gateway list refused: gateways: https://m.example/a/b breaks the address rule\n"
       "update: none newer than 0.9.0\n"},
      {"a loopback mirror", manifest("0.9.0", size, hash, {.lists = R"(,"gateways":["https://localhost/open"])"}),
       &key_,
       "update: gateway list refused: gateways: https://localhost/open breaks the address rule\n"
       "update: none newer than 0.9.0\n"},
      {"a feed address with a query",
       manifest("0.9.0", size, hash, {.lists = R"(,"feeds":["https://f.example/u.json?x=1"])"}), &key_,
       "update: gateway list refused: feeds: https://f.example/u.json?x=1 breaks the address rule\n"
       "update: none newer than 0.9.0\n"},
      {"nine mirrors",
       manifest("0.9.0", size, hash,
                {.lists = R"(,"gateways":["https://a.example/o","https://b.example/o","https://c.example/o",)"
                          R"("https://d.example/o","https://e.example/o","https://f.example/o","https://g.example/o",)"
                          R"("https://h.example/o","https://i.example/o"])"}),
       &key_, "update: gateway list refused: gateways holds more than 8 addresses\nupdate: none newer than 0.9.0\n"},
  };
  for (const Case& c : cases) {
    // check() leaves the stored list in place, and a list from the case before would hide a wrong
    // result.
    removeFile(gatewayListPath(data_.path()));
    offer(c.manifest, *c.signer, body(installer_));
    EXPECT_EQ(check(settings_), c.line) << c.name;
    EXPECT_EQ(pathKind(gatewayListPath(data_.path())), PathKind::Missing) << c.name;
    EXPECT_EQ(mirrors().first, std::nullopt) << c.name;
  }

  // Taken; the same list with a lower serial does not replace it, even when
  // the record of serials seen is gone.
  offer(manifest("0.9.0", size, hash, {.serial = 200, .lists = good}), key_, body(installer_));
  EXPECT_EQ(check(settings_),
            "update: gateway list 200 stored: 1 mirrors, 1 feed addresses\nupdate: none newer than 0.9.0\n");
  // Serial 200 is now kept with the list itself, apart from the update record that the next
  // check() throws away.
  EXPECT_EQ(mirrors().first, std::vector<std::string>{"https://m1.example/open"});
  offer(manifest("0.9.0", size, hash, {.serial = 150, .lists = R"(,"gateways":["https://m2.example/open"])"}), key_,
        body(installer_));
  EXPECT_EQ(check(settings_), "update: none newer than 0.9.0\n") << "the record is fresh, the stored list is not";
  EXPECT_EQ(mirrors().first, std::vector<std::string>{"https://m1.example/open"});
  // A newer manifest that names only feeds leaves the built-in mirrors standing.
  offer(manifest("0.9.0", size, hash, {.serial = 300, .lists = R"(,"feeds":[])"}), key_, body(installer_));
  EXPECT_EQ(check(settings_),
            "update: gateway list 300 stored: built-in mirrors, 0 feed addresses\nupdate: none newer than 0.9.0\n");
  // Absent mirrors and an empty log together: the list was read without complaint and simply has
  // no say on mirrors.
  EXPECT_EQ(mirrors(), std::make_pair(std::optional<std::vector<std::string>>(), std::string()));

  // Edited in the data folder after it was stored: dropped whole, and said so.
  offer(manifest("0.9.0", size, hash, {.serial = 400, .lists = good}), key_, body(installer_));
  check(settings_);
  const std::string stored = *readWholeFile(gatewayListPath(data_.path()));
  std::string edited = stored;
  // The new name is as long as the old one, so the file keeps its layout and the signature is what
  // fails.
  edited.replace(edited.find("m1.example"), 10, "m6.example");
  ASSERT_TRUE(writeOwnerOnlyFile(gatewayListPath(data_.path()), edited));
  EXPECT_EQ(mirrors(), std::make_pair(std::optional<std::vector<std::string>>(),
                                      std::string("gateway list dropped: the signature does not verify\n")));
  // The read that found the list bad also removed it, so a later start will not meet it again.
  EXPECT_EQ(pathKind(gatewayListPath(data_.path())), PathKind::Missing);
}

// The stored list lives as long as the owner's manifests say: a current one
// replaces it, an empty list included; it ends some time past its manifest's
// expiry; a successor that cannot be written whole leaves it as it was; and
// one stored by an earlier version, in two files, is moved into one.
TEST_F(SelfUpdate, TheStoredListLivesAsLongAsTheOwnersManifestsSay) {
  settings_.interval = 0s;
  const uint64_t size = installer_.size();
  const std::string hash = sha256Hex(installer_);
  const std::string good = R"(,"gateways":["https://m1.example/open"],"feeds":[])";
  const std::string empty = R"(,"gateways":[],"feeds":[])";
  const std::string path = gatewayListPath(data_.path());
  const auto stored = [&](uint64_t serial, const std::string& lists, int64_t expires) {
    const std::string bytes =
        manifest("0.9.0", size, hash, {.serial = serial, .expires = rfc3339Utc(expires), .lists = lists});
    return std::make_pair(bytes, key_.sign(bytes));
  };
  // Writes the stored form by hand, because a manifest that expired long ago could not get here
  // through a check. The form is the signature's length in decimal, a line break, the signature
  // and then the manifest. A failed assertion in here leaves just this lambda.
  const auto storeDirectly = [&](uint64_t serial, const std::string& lists, int64_t expires) {
    const auto [bytes, signature] = stored(serial, lists, expires);
    ASSERT_TRUE(writeOwnerOnlyFile(path, std::to_string(signature.size()) + "\n" + signature + bytes));
  };
  // The three answers to tell apart: no say on mirrors, so the built-in ones stand; a list of
  // none; and a list of one.
  const std::optional<std::vector<std::string>> builtIn, none = std::vector<std::string>{},
                                                         m1 = std::vector<std::string>{"https://m1.example/open"};

  // Replaced by a current manifest's empty list: no mirror at all, not the built-in ones.
  offer(manifest("0.9.0", size, hash, {.serial = 200, .lists = good}), key_, body(installer_));
  check(settings_);
  EXPECT_EQ(mirrors().first, m1);
  offer(manifest("0.9.0", size, hash, {.serial = 201, .lists = empty}), key_, body(installer_));
  EXPECT_EQ(check(settings_),
            "update: gateway list 201 stored: 0 mirrors, 0 feed addresses\nupdate: none newer than 0.9.0\n");
  EXPECT_EQ(mirrors().first, none);

  // Past its manifest's expiry by the bound, and not by it.
  storeDirectly(300, good, unixNow() - kStoredListLife + kDay);
  EXPECT_EQ(mirrors().first, m1);
  // Now 181 days back, one day beyond the bound, so the read drops the list and its file.
  storeDirectly(301, good, unixNow() - kStoredListLife - kDay);
  EXPECT_EQ(mirrors(), std::make_pair(builtIn, std::string("gateway list dropped: its manifest expired more than "
                                                           "180 days ago\n")));
  EXPECT_EQ(pathKind(path), PathKind::Missing);

  // A successor that cannot be written whole: the stored list stays.
  storeDirectly(400, good, unixNow() + 30 * kDay);
  // A directory in the place of the temporary file keeps the new list from being written.
  ASSERT_TRUE(createPrivateDirectory(path + ".tmp"));
  offer(manifest("0.9.0", size, hash, {.serial = 401, .lists = empty}), key_, body(installer_));
  // No line says that list 401 was stored, and the rest of the check runs as usual.
  EXPECT_EQ(check(settings_), "update: none newer than 0.9.0\n");
  EXPECT_EQ(mirrors().first, m1);

  // An earlier version's two files.
  removeFile(path);
  // The same signed bytes as in the joined form, here split over a manifest file and a signature
  // file.
  const auto [bytes, signature] = stored(500, good, unixNow() + 30 * kDay);
  ASSERT_TRUE(writeOwnerOnlyFile(joinPath(data_.path(), "gateway-list.json"), bytes));
  ASSERT_TRUE(writeOwnerOnlyFile(joinPath(data_.path(), "gateway-list.json.sig"), signature));
  // This one read has to use the old pair and also move it, as the next lines show.
  EXPECT_EQ(mirrors().first, m1);
  EXPECT_EQ(pathKind(path), PathKind::File);
  EXPECT_EQ(pathKind(joinPath(data_.path(), "gateway-list.json")), PathKind::Missing);
  EXPECT_EQ(pathKind(joinPath(data_.path(), "gateway-list.json.sig")), PathKind::Missing);
}

// When the built-in feed gives nothing, the stored list's feed addresses are
// asked, and what they serve is judged as the built-in feed's own.
TEST_F(SelfUpdate, TheStoredListsFeedAddressesStandInForABlockedFeed) {
  settings_.interval = 0s;
  const std::string hash = sha256Hex(installer_);
  // Another path on the same server, so taking away the built-in feed's replies leaves this
  // address working.
  const std::string elsewhere = feed_.url("/elsewhere/update.json");
  const std::string lists = R"(,"feeds":[")" + elsewhere + R"("])";
  offer(manifest("0.9.0", installer_.size(), hash, {.serial = 200, .lists = lists}), key_, body(installer_));
  check(settings_);
  ASSERT_EQ(pathKind(gatewayListPath(data_.path())), PathKind::File);

  // The built-in feed now answers 404; the same signed manifest waits elsewhere.
  const std::string offered = manifest("1.2.3", installer_.size(), hash, {.serial = 300, .lists = lists});
  feed_.clear();
  feed_.serve("/elsewhere/update.json", body(offered));
  feed_.serve("/elsewhere/update.json.sig", body(key_.sign(offered)));
  feed_.serve("/elsewhere/kestrimora-setup.exe", body(installer_));
  // Marked after the first check, so that only requests for the new release are searched.
  const size_t before = feed_.requestCount();
  EXPECT_EQ(check(settings_), "update failed: " + settings_.feed +
                                  " answered HTTP 404\nupdate: gateway list 300 stored: built-in mirrors, 1 feed "
                                  "addresses\nupdate 1.2.3 verified; it installs when the launcher ends\n");
  // A bare installer name is looked up beside the address that answered; beside the built-in feed
  // there is nothing but a 404.
  EXPECT_TRUE(requested("/elsewhere/kestrimora-setup.exe", before)) << "the installer beside the manifest used";

  // A manifest signed for another feed is refused there as anywhere.
  const std::string foreign = manifest("1.2.4", installer_.size(), hash, {.serial = 400, .feed = elsewhere});
  feed_.serve("/elsewhere/update.json", body(foreign));
  feed_.serve("/elsewhere/update.json.sig", body(key_.sign(foreign)));
  // check() dropped the record but not the stored list, so the second address is still known.
  EXPECT_EQ(check(settings_), "update failed: " + settings_.feed +
                                  " answered HTTP 404\nupdate refused: the manifest is for another feed\n");
}

// A last check in the future, or absurdly far back, is no check: the feed is asked.
TEST_F(SelfUpdate, AnAbsurdLastCheckCountsAsNone) {
  offerGood();
  // The interval is left at its default here, so a last check taken at its word could keep the
  // feed from being asked. The two extremes also lie too far from the present for a plain
  // difference of times to fit int64_t.
  for (const int64_t lastCheck : {unixNow() + 2 * kDay, INT64_MIN, INT64_MAX}) {
    removeFile(updateRecordPath(data_.path()));
    UpdateRecord absurd;
    absurd.lastCheck = lastCheck;
    absurd.lastValid = lastCheck;
    saveUpdateRecord(updateRecordPath(data_.path()), absurd);
    EXPECT_EQ(checkKeepingRecord(settings_), "update 1.2.3 verified; it installs when the launcher ends\n")
        << lastCheck;
  }
}

// The download always starts from a new file: a leftover goes first, and one
// that cannot go stops the download.
TEST_F(SelfUpdate, ThePartialFileIsAlwaysNew) {
  offerGood();
  const std::string part = updateInstallerPath(data_.path()) + ".part";
  // These are the installer's true first bytes, so continuing from them would look right; the rule
  // is that the download starts afresh all the same.
  ASSERT_TRUE(writeOwnerOnlyFile(part, installer_.substr(0, 5000)));
  EXPECT_EQ(check(settings_), "update 1.2.3 verified; it installs when the launcher ends\n");
  EXPECT_EQ(readWholeFile(updateInstallerPath(data_.path()), kInstallerSizeLimit), installer_);
  // Removed so that the failed check below cannot find the installer of the check before.
  removeFile(updateInstallerPath(data_.path()));
  // The directory is not empty, so removing it as one would a leftover file fails.
  ASSERT_TRUE(createPrivateDirectories(joinPath(part, "in the way")));
  EXPECT_EQ(check(settings_), "update failed: cannot remove " + part + "\n");
  EXPECT_FALSE(installerWaits());
}

TEST_F(SelfUpdate, FeedsThatCannotBeReached) {
  offerGood();
  UpdateSettings settings = settings_;
  settings.feed = "https://127.0.0.1:9/update.json";  // nothing listens on the discard port
  // Only the start is compared, because the words after it depend on how the connection failed.
  EXPECT_EQ(check(settings).rfind("update failed: Get \"https://127.0.0.1:9/update.json\": ", 0), 0u);
  feed_.serve("/feed/to-http", [] {
    HttpReply reply;
    reply.status = 302;
    reply.set("Location", "http://localhost/update.json");
    return reply;
  }());
  settings.feed = feed_.url("/feed/to-http");
  // The log names the address that was redirected to, not the feed that was asked.
  EXPECT_EQ(check(settings), "update failed: Get \"http://localhost/update.json\": insecure gateway redirect\n");
  EXPECT_FALSE(installerWaits());
}

TEST_F(SelfUpdate, AReleaseWithoutAFeedAsksNothingAndAPortableCopyOnlyReports) {
  offerGood();
  UpdateSettings noFeed = settings_;
  noFeed.feed.clear();
  EXPECT_EQ(check(noFeed), "");
  EXPECT_EQ(feed_.requestCount(), requestsBefore_);
  // Without a feed the check ends before it keeps a record, so not even the time of a last check
  // is written.
  EXPECT_EQ(pathKind(updateRecordPath(data_.path())), PathKind::Missing);

  UpdateSettings portable = settings_;
  // The manifest is still fetched and judged, but the release is only named in the log.
  portable.installedCopy = false;
  EXPECT_EQ(check(portable), "update 1.2.3 available; this copy is not the installed one and stays as it is\n");
  EXPECT_FALSE(installerWaits());
}

// The setup is started at most kSetupAttemptLimit times for one version; a
// start of the new version then reports that it was installed.
TEST_F(SelfUpdate, TheSetupIsStartedAFewTimesAtMostAndTheNewVersionSaysItWasInstalled) {
  offerGood();
  check(settings_);
  ASSERT_TRUE(installerWaits());
  std::vector<PendingUpdate> started;
  bool startFails = true;
  // Takes the place of the real start: it notes what it was given and fails or succeeds as
  // startFails says, so no process runs.
  const SetupStarter start = [&](const std::string& path, const PendingUpdate& update) {
    EXPECT_EQ(path, updateInstallerPath(data_.path()));
    started.push_back(update);
    return startFails ? Result<bool>::failure("the setup did not start: error 5") : Result<bool>::success(true);
  };
  std::string lines;
  // Plays one end of the launcher with a new log and adds its text to lines. The record and the
  // installer stay between the calls, which is how the attempts add up.
  const auto atExit = [&] {
    TempDir logDir;
    LauncherLog log;
    log.open(logDir.path());
    applyPendingUpdate(settings_, log, start);
    log.close();
    lines += readWholeFile(logDir.file("launcher.log")).value_or("");
  };
  // This start fails and still uses up an attempt, so the next line in the log speaks of attempt
  // 2.
  atExit();
  startFails = false;
  atExit();
  atExit();
  // The fourth end finds three attempts used: it starts nothing, gives the release up and removes
  // the installer. That is why three starts are expected below.
  atExit();
  EXPECT_EQ(lines,
            "update failed: the setup did not start: error 5\n"
            "update 1.2.3: setup started (attempt 2 of 3)\n"
            "update 1.2.3: setup started (attempt 3 of 3)\n"
            "update 1.2.3 given up after 3 setups that did not install it\n");
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started.back().sha256, sha256Hex(installer_));
  EXPECT_FALSE(installerWaits());
  // The same release is not taken again; a newer one is.
  settings_.interval = 0s;
  // The refusal comes from the kept record; check() would have forgotten that the release was
  // given up.
  EXPECT_EQ(checkKeepingRecord(settings_), "update refused: its setup did not install it 3 times\n");

  // A setup that did install: the new version's first start says so and drops the installer.
  const std::string newer = installer_ + "4";
  offer(manifest("1.2.4", newer.size(), sha256Hex(newer)), key_, body(newer));
  checkKeepingRecord(settings_);
  ASSERT_TRUE(installerWaits());
  UpdateSettings updated = settings_;
  // The running version now equals the pending one, and that is how the new version can tell that
  // the setup did its work.
  updated.running = {1, 2, 4};
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  noteInstalledUpdate(updated, log);
  log.close();
  const std::string text = readWholeFile(logDir.file("launcher.log")).value_or("");
  // Only the beginning is fixed; the words after the version are left open.
  EXPECT_EQ(text.rfind("updated from 0.9.0 to 1.2.4 ", 0), 0u) << text;
  EXPECT_FALSE(installerWaits());
  EXPECT_FALSE(loadUpdateRecord(updateRecordPath(data_.path())).pending);
}

// At the launcher's end the setup starts only what the stored manifest vouches
// for now: the record, which the user can write, is not trusted for it.
TEST_F(SelfUpdate, TheSetupStartsOnlyWhatTheStoredManifestVouchesFor) {
  const std::string manifestPath = updateManifestPath(data_.path());
  struct Case {
    const char* name;
    std::function<void(UpdateSettings&)> arrange;
    std::string line;
    bool started;
  };
  // The first two cases start the setup, the others refuse. A refusal also drops the installer and
  // the pending update, so nothing is left to try at the next end.
  const Case cases[] = {
      {"as downloaded", [](UpdateSettings&) {}, "update 1.2.3: setup started (attempt 1 of 3)\n", true},
      {"a record whose hash was changed by hand",
       [&](UpdateSettings&) {
         UpdateRecord changed = record();
         // A hand-made hash and size. The setup is started all the same, with the values of the
         // signed manifest, as the checks after the loop's call show.
         changed.pending->sha256 = sha256Hex("another setup");
         changed.pending->size = 13;
         saveUpdateRecord(updateRecordPath(data_.path()), changed);
       },
       "update 1.2.3: setup started (attempt 1 of 3)\n", true},
      {"a manifest changed after its download",
       [&](UpdateSettings&) { writeOwnerOnlyFile(manifestPath, manifest("1.2.3", 13, sha256Hex("another setup"))); },
       "update refused: the waiting installer: the signature does not verify\n", false},
      {"no manifest", [&](UpdateSettings&) { removeFile(manifestPath + ".sig"); },
       "update refused: the waiting installer: its manifest is missing\n", false},
      {"another feed's launcher", [](UpdateSettings& s) { s.feed += "?other"; },
       "update refused: the waiting installer: the manifest is for another feed\n", false},
      {"a manifest that expired while its installer waited",
       [&](UpdateSettings&) {
         // Signed again with the right key, so the expiry and not the signature is what stops it.
         const std::string expired =
             manifest("1.2.3", installer_.size(), sha256Hex(installer_), {.expires = rfc3339Utc(unixNow() - 2 * kDay)});
         writeOwnerOnlyFile(manifestPath, expired);
         writeOwnerOnlyFile(manifestPath + ".sig", key_.sign(expired));
       },
       "update refused: the waiting installer: the manifest expired\n", false},
      {"a newer manifest seen since",
       [&](UpdateSettings&) {
         UpdateRecord changed = record();
         // Higher than the waiting manifest's serial 100, as if a later manifest had been seen in
         // the meantime.
         changed.highestSerial = 500;
         saveUpdateRecord(updateRecordPath(data_.path()), changed);
       },
       "update refused: the waiting installer: the manifest's serial 100 is older than 500, already seen\n", false},
      {"a record that names another version",
       [&](UpdateSettings&) {
         UpdateRecord changed = record();
         // The signed manifest offers 1.2.3, so the record and the manifest disagree about what is
         // waiting.
         changed.pending->version = {1, 2, 9};
         saveUpdateRecord(updateRecordPath(data_.path()), changed);
       },
       "update refused: the waiting installer: the manifest offers 1.2.3\n", false},
  };
  for (const Case& c : cases) {
    offerGood();
    // A fresh check puts the record, the manifest and its signature back, so the damage done by
    // one case does not reach the next.
    ASSERT_EQ(check(settings_), "update 1.2.3 verified; it installs when the launcher ends\n") << c.name;
    // A copy, because a case may change the feed and the following checks need the real one.
    UpdateSettings settings = settings_;
    c.arrange(settings);
    std::vector<PendingUpdate> started;
    TempDir logDir;
    LauncherLog log;
    log.open(logDir.path());
    applyPendingUpdate(settings, log, [&](const std::string&, const PendingUpdate& update) {
      started.push_back(update);
      return Result<bool>::success(true);
    });
    log.close();
    EXPECT_EQ(readWholeFile(logDir.file("launcher.log")), c.line) << c.name;
    ASSERT_EQ(started.size(), c.started ? 1u : 0u) << c.name;
    if (c.started) {
      // The starter gets the manifest's hash and size even where the record was changed to another
      // hash and 13 bytes.
      EXPECT_EQ(started[0].sha256, sha256Hex(installer_)) << c.name;
      EXPECT_EQ(started[0].size, installer_.size()) << c.name;
    } else {
      EXPECT_FALSE(installerWaits()) << c.name;
      EXPECT_FALSE(record().pending) << c.name;
    }
  }
}

// The setup's exit code comes back at the next start: a setup that refused
// because another copy ran gives its attempt back. A release given up on is
// tried again a week later.
TEST_F(SelfUpdate, TheSetupsResultComesBackAndAGivenUpReleaseIsTriedAgainAWeekOn) {
  offerGood();
  check(settings_);
  const SetupStarter start = [](const std::string&, const PendingUpdate&) { return Result<bool>::success(true); };
  // The file in the data folder through which the setup's exit code reaches the next start.
  const std::string result = joinPath(data_.path(), "update-setup-result.txt");
  EXPECT_EQ(loggedBy([&](LauncherLog& log) { applyPendingUpdate(settings_, log, start); }),
            "update 1.2.3: setup started (attempt 1 of 3)\n");
  struct Case {
    std::string code;
    std::string line;
    int attempts;
  };
  // Code 3 gives the attempt back, so the count goes from 1 to 0. Code 2 is logged but the attempt
  // stays used. "3x" is not a number: it is passed over in silence, even though it begins with a
  // 3.
  for (const Case& c : {Case{"3", "update 1.2.3: setup ended with exit code 3\n", 0},
                        Case{"2", "update 1.2.3: setup ended with exit code 2\n", 1}, Case{"3x", "", 1}}) {
    UpdateRecord started = record();
    // Set again for each case, as the case before may have changed the count.
    started.pending->attempts = 1;
    saveUpdateRecord(updateRecordPath(data_.path()), started);
    writeOwnerOnlyFile(result, c.code);
    EXPECT_EQ(loggedBy([&](LauncherLog& log) { noteInstalledUpdate(settings_, log); }), c.line) << c.code;
    EXPECT_EQ(record().pending->attempts, c.attempts) << c.code;
    // Removed after one reading, unreadable or not, so that no later start gives back the same
    // attempt twice.
    EXPECT_EQ(pathKind(result), PathKind::Missing) << c.code;
  }

  settings_.interval = 0s;
  // Six and eight days lie on either side of the week: after six the release is still refused,
  // after eight it is taken like a new one.
  for (const auto& [daysAgo, line] :
       {std::pair{6, std::string("update refused: its setup did not install it 3 times\n")},
        std::pair{8, std::string("update 1.2.3 verified; it installs when the launcher ends\n")}}) {
    // Holds nothing but the release given up on, so no pending update or seen serial plays a part.
    UpdateRecord givenUp;
    givenUp.givenUp = Version{1, 2, 3};
    givenUp.givenUpAt = unixNow() - daysAgo * kDay;
    removeFile(updateInstallerPath(data_.path()));
    saveUpdateRecord(updateRecordPath(data_.path()), givenUp);
    EXPECT_EQ(checkKeepingRecord(settings_), line) << daysAgo;
  }
  // Taking the release again clears the mark, so its attempts are counted afresh.
  EXPECT_FALSE(record().givenUp);
}

// When no setup may start (an elevated launcher, Windows shutting down), the
// installer waits for the next end and no attempt is used up.
TEST_F(SelfUpdate, AHeldSetupWaitsWithoutUsingAnAttempt) {
  offerGood();
  check(settings_);
  UpdateSettings held = settings_;
  // The reason is plain text: it holds the setup back and is repeated in the log line.
  held.setupHeldBy = "the launcher runs elevated";
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  bool started = false;
  applyPendingUpdate(held, log, [&](const std::string&, const PendingUpdate&) {
    started = true;
    return Result<bool>::success(true);
  });
  log.close();
  EXPECT_EQ(readWholeFile(logDir.file("launcher.log")), "update 1.2.3 waits: the launcher runs elevated\n");
  EXPECT_FALSE(started);
  EXPECT_TRUE(installerWaits());
  // The pending update is untouched, so the next end of a launcher that may start setups has its
  // full three attempts.
  EXPECT_EQ(record().pending->attempts, 0);
}

}  // namespace
}  // namespace kestrimora
