// The whole update check and its application against a loopback HTTPS feed,
// with the real HTTPS client (libcurl) and a throwaway feed key: what is
// downloaded, what is refused and why, and what the record keeps.
#include "update/self_update.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>

#include "base/encoding.h"
#include "base/files.h"
#include "support/signing_key.h"
#include "support/temp_dir.h"
#include "support/tls_gateway.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::TempDir;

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

 private:
  HttpReply answer(const testing::RecordedRequest& request) {
    HttpReply reply;
    {
      std::lock_guard lock(mutex_);
      const auto found = replies_.find(request.target);
      if (found == replies_.end()) return plainError(404, "not found");
      reply = found->second;
    }
    if (const std::string* pause = reply.header("X-Test-Pause-Ms")) {
      std::this_thread::sleep_for(std::chrono::milliseconds(std::stoi(*pause)));
      std::erase_if(reply.headers, [](const auto& header) { return header.first == "X-Test-Pause-Ms"; });
    }
    return reply;
  }

  std::mutex mutex_;
  std::map<std::string, HttpReply> replies_;
  testing::TlsServer server_;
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
    delete feedServer_;
    delete certificates_;
    delete certificateDir_;
  }
  void SetUp() override {
    ASSERT_TRUE(certificates_->ok);
    feed_.clear();
    requestsBefore_ = feed_.requestCount();
    settings_.feed = feed_.url("/feed/update.json");
    settings_.publicKey = key_.publicKey();
    settings_.running = {0, 9, 0};
    settings_.dataDir = data_.path();
    settings_.installedCopy = true;
    settings_.extraTrustedCa = certificates_->caCert;
    settings_.manifestTime = 3000ms;
    settings_.downloadTime = 3000ms;
    settings_.responseHeaders = 1000ms;
  }

  std::string manifest(const std::string& version, uint64_t size, const std::string& sha256,
                       const std::string& installer = "kestrimora-setup.exe",
                       const std::string& product = "Kestrimora") {
    return R"({"product":")" + product + R"(","version":")" + version + R"(","installer":")" + installer +
           R"(","size":)" + std::to_string(size) + R"(,"sha256":")" + sha256 + R"("})";
  }
  // The feed offers `manifest`, signed by `signer`, and the installer's bytes.
  void offer(const std::string& manifestBytes, const testing::SigningKey& signer, HttpReply installer) {
    feed_.clear();
    feed_.serve("/feed/update.json", body(manifestBytes));
    feed_.serve("/feed/update.json.sig", body(signer.sign(manifestBytes)));
    feed_.serve("/feed/kestrimora-setup.exe", std::move(installer));
  }
  void offerGood() { offer(manifest("1.2.3", installer_.size(), sha256Hex(installer_)), key_, body(installer_)); }

  // One check with a fresh record; the log's text.
  std::string check(const UpdateSettings& settings) {
    removeFile(updateRecordPath(data_.path()));
    return checkKeepingRecord(settings);
  }
  std::string checkKeepingRecord(const UpdateSettings& settings) {
    TempDir logDir;
    LauncherLog log;
    log.open(logDir.path());
    OneShotSignal stop;
    checkForUpdate(settings, log, stop);
    log.close();
    return readWholeFile(logDir.file("launcher.log")).value_or("");
  }
  bool installerWaits() const { return pathKind(updateInstallerPath(data_.path())) == PathKind::File; }

  static inline TempDir* certificateDir_ = nullptr;
  static inline testing::TestCertificates* certificates_ = nullptr;
  static inline Feed* feedServer_ = nullptr;
  Feed& feed_ = *feedServer_;
  size_t requestsBefore_ = 0;
  testing::SigningKey key_, otherKey_;
  TempDir data_;
  UpdateSettings settings_;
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
  EXPECT_EQ(record.pending->attempts, 0);
  EXPECT_EQ(pathKind(updateInstallerPath(data_.path()) + ".part"), PathKind::Missing);

  // Within a day the feed is not asked again; an installer already verified is
  // not downloaded again either.
  const size_t requests = feed_.requestCount();
  EXPECT_EQ(checkKeepingRecord(settings_), "");
  EXPECT_EQ(feed_.requestCount(), requests);
  settings_.interval = 0s;
  EXPECT_EQ(checkKeepingRecord(settings_), "update 1.2.3 verified; it installs when the launcher ends\n");
  EXPECT_EQ(feed_.requestCount(), requests + 2) << "the manifest and its signature only";
}

TEST_F(SelfUpdate, EveryRefusalLeavesNothingToInstall) {
  const std::string hash = sha256Hex(installer_);
  const uint64_t size = installer_.size();
  HttpReply cut = body(installer_);
  cut.set(testing::kCutHeader, "1000");
  HttpReply slow = body(manifest("1.2.3", size, hash));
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
      {"an older version", [&] { offer(manifest("0.8.9", size, hash), key_, body(installer_)); },
       "update refused: version 0.8.9 is not newer than 0.9.0\n"},
      {"the same version", [&] { offer(manifest("0.9.0", size, hash), key_, body(installer_)); },
       "update: none newer than 0.9.0\n"},
      {"another product",
       [&] { offer(manifest("1.2.3", size, hash, "kestrimora-setup.exe", "Other"), key_, body(installer_)); },
       "update refused: the manifest is for another product\n"},
      {"an installer elsewhere over http",
       [&] { offer(manifest("1.2.3", size, hash, "http://localhost/setup.exe"), key_, body(installer_)); },
       "update refused: the installer is neither a file name nor an https address\n"},
      {"no feed there", [&] { feed_.clear(); }, "update failed: " + feedUrl + " answered HTTP 404\n"},
      {"a feed past its time-out",
       [&] {
         offerGood();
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
    EXPECT_EQ(check(settings_), c.line) << c.name;
    EXPECT_FALSE(installerWaits()) << c.name;
    EXPECT_EQ(pathKind(updateInstallerPath(data_.path()) + ".part"), PathKind::Missing) << c.name;
    EXPECT_FALSE(loadUpdateRecord(updateRecordPath(data_.path())).pending) << c.name;
  }
}

TEST_F(SelfUpdate, FeedsThatCannotBeReached) {
  offerGood();
  UpdateSettings settings = settings_;
  settings.feed = "https://127.0.0.1:9/update.json";  // nothing listens on the discard port
  EXPECT_EQ(check(settings).rfind("update failed: Get \"https://127.0.0.1:9/update.json\": ", 0), 0u);
  feed_.serve("/feed/to-http", [] {
    HttpReply reply;
    reply.status = 302;
    reply.set("Location", "http://localhost/update.json");
    return reply;
  }());
  settings.feed = feed_.url("/feed/to-http");
  EXPECT_EQ(check(settings), "update failed: Get \"http://localhost/update.json\": insecure gateway redirect\n");
  EXPECT_FALSE(installerWaits());
}

TEST_F(SelfUpdate, AReleaseWithoutAFeedAsksNothingAndAPortableCopyOnlyReports) {
  offerGood();
  UpdateSettings noFeed = settings_;
  noFeed.feed.clear();
  EXPECT_EQ(check(noFeed), "");
  EXPECT_EQ(feed_.requestCount(), requestsBefore_);
  EXPECT_EQ(pathKind(updateRecordPath(data_.path())), PathKind::Missing);

  UpdateSettings portable = settings_;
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
  const SetupStarter start = [&](const std::string& path, const PendingUpdate& update) {
    EXPECT_EQ(path, updateInstallerPath(data_.path()));
    started.push_back(update);
    return startFails ? Result<bool>::failure("the setup did not start: error 5") : Result<bool>::success(true);
  };
  std::string lines;
  const auto atExit = [&] {
    TempDir logDir;
    LauncherLog log;
    log.open(logDir.path());
    applyPendingUpdate(settings_, log, start);
    log.close();
    lines += readWholeFile(logDir.file("launcher.log")).value_or("");
  };
  atExit();
  startFails = false;
  atExit();
  atExit();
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
  EXPECT_EQ(checkKeepingRecord(settings_), "update refused: its setup did not install it 3 times\n");

  // A setup that did install: the new version's first start says so and drops the installer.
  const std::string newer = installer_ + "4";
  offer(manifest("1.2.4", newer.size(), sha256Hex(newer)), key_, body(newer));
  checkKeepingRecord(settings_);
  ASSERT_TRUE(installerWaits());
  UpdateSettings updated = settings_;
  updated.running = {1, 2, 4};
  TempDir logDir;
  LauncherLog log;
  log.open(logDir.path());
  noteInstalledUpdate(updated, log);
  log.close();
  const std::string text = readWholeFile(logDir.file("launcher.log")).value_or("");
  EXPECT_EQ(text.rfind("updated from 0.9.0 to 1.2.4 ", 0), 0u) << text;
  EXPECT_FALSE(installerWaits());
  EXPECT_FALSE(loadUpdateRecord(updateRecordPath(data_.path())).pending);
}

}  // namespace
}  // namespace kestrimora
