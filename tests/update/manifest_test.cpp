// The rules a feed's manifest must pass before anything of it is used, with
// this platform's own cryptography (CNG on Windows, libcrypto natively).
#include "update/manifest.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>

#include "base/encoding.h"
#include "support/signing_key.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

// Takes a manifest through its checks one at a time: the signature and the fields, then whether it
// is current for this feed, then product, version and size, and at last the installer's address.
// Inputs go straight into the functions, with no server and no files. Where a manifest is refused,
// the full reason is compared, because it also shows which check refused it. manifestText builds
// the JSON and keys made in the tests sign it. The hash below is the known SHA-256 of "abc", which
// serves as a test of the hashing and as a well-formed value for manifests.
const std::string kSha256OfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

const std::string kFeed = "https://updates.example/kestrimora/update.json";

// size and expires are text, so that a case can write what a number or a time could not hold, such
// as a time without its zone. The size goes in without quotes, so "-1" becomes the JSON number -1.
std::string manifestText(const std::string& product, const std::string& version, const std::string& size = "1000",
                         const std::string& expires = "2027-01-15T08:00:00Z") {
  return R"({"product":")" + product + R"(","feed":")" + kFeed + R"(","version":")" + version +
         R"(","serial":1765900000,"expires":")" + expires + R"(","installer":"kestrimora-1.2.3-setup.exe","size":)" +
         size + R"(,"sha256":")" + kSha256OfAbc + R"("})";
}

TEST(UpdateCrypto, HashesAndVerifiesWithTheSystemsCryptography) {
  Sha256 hash;
  // Added in two pieces, to show that the hash depends on the bytes and not on how they were
  // split.
  hash.add("a");
  hash.add("bc");
  EXPECT_EQ(hexLower(hash.finish()), kSha256OfAbc);

  const testing::SigningKey key, otherKey;
  ASSERT_EQ(key.publicKey().size(), kP256PublicKeySize);
  const std::string message = manifestText("Kestrimora", "1.2.3");
  const std::string signature = key.sign(message);
  // A fatal check, because the byte at index 40 is changed further down.
  ASSERT_EQ(signature.size(), kP256SignatureSize);
  EXPECT_TRUE(verifyP256Signature(key.publicKey(), message, signature));
  EXPECT_FALSE(verifyP256Signature(otherKey.publicKey(), message, signature));
  EXPECT_FALSE(verifyP256Signature(key.publicKey(), message + " ", signature));
  std::string flipped = signature;
  // One bit differs and the length stays right, so a check of the length alone would not notice
  // it.
  flipped[40] ^= 1;
  EXPECT_FALSE(verifyP256Signature(key.publicKey(), message, flipped));
  // A signature or key of the wrong length, the empty key included, has to come back as plain
  // false, like any signature that does not match.
  EXPECT_FALSE(verifyP256Signature(key.publicKey(), message, signature.substr(1)));
  EXPECT_FALSE(verifyP256Signature(key.publicKey().substr(1), message, signature));
  EXPECT_FALSE(verifyP256Signature("", message, signature));
}

TEST(Manifest, FieldsAreReadOnlyFromAManifestWhoseSignatureVerifies) {
  const testing::SigningKey key, otherKey;
  const std::string good = manifestText("Kestrimora", "1.2.3");
  const auto read = readSignedManifest(good, key.sign(good), key.publicKey());
  ASSERT_TRUE(read) << read.error();
  EXPECT_EQ(read.value().product, "Kestrimora");
  EXPECT_EQ(read.value().feed, kFeed);
  EXPECT_EQ(read.value().version, (Version{1, 2, 3}));
  EXPECT_EQ(read.value().serial, 1765900000u);
  // The default expiry, 2027-01-15T08:00:00Z, in Unix seconds.
  EXPECT_EQ(read.value().expires, 1800000000);
  EXPECT_EQ(read.value().installer, "kestrimora-1.2.3-setup.exe");
  EXPECT_EQ(read.value().size, 1000u);
  EXPECT_EQ(read.value().sha256, kSha256OfAbc);

  struct Case {
    const char* name;
    std::string bytes, signature, reason;
  };
  std::string changed = good;
  // The size keeps its four digits and the JSON stays valid, so the signature alone gives the
  // change away.
  changed.replace(changed.find("1000"), 4, "2000");
  std::string withoutSerial = good;
  // The member's comma goes with it. What remains is still a JSON object, so the refusal is about
  // the missing field and not about the syntax.
  withoutSerial.erase(withoutSerial.find(R"("serial")"), std::string_view(R"("serial":1765900000,)").size());
  const std::string kLacks = "the manifest lacks product, feed, version, serial, expires, installer, size or sha256";
  // Used for its signature alone; the loop keeps the case's own name and reason.
  const auto signedBy = [&](const std::string& bytes) { return Case{"", bytes, key.sign(bytes), ""}; };
  const Case cases[] = {
      {"another key", good, otherKey.sign(good), "the signature does not verify"},
      {"changed after signing", changed, key.sign(good), "the signature does not verify"},
      {"no signature", good, "", "the signature does not verify"},
      {"not JSON", "<html>", key.sign("<html>"), "the manifest is not a JSON object"},
      {"a JSON array", "[1]", key.sign("[1]"), "the manifest is not a JSON object"},
      {"a missing field", R"({"product":"Kestrimora"})", key.sign(R"({"product":"Kestrimora"})"), kLacks},
      {"a negative size", manifestText("Kestrimora", "1.2.3", "-1"), "", kLacks},
      {"no serial", withoutSerial, "", kLacks},
      {"a version of two parts", manifestText("Kestrimora", "1.2"), "", "the version is not X.Y.Z"},
      {"an expiry without its zone", manifestText("Kestrimora", "1.2.3", "1000", "2027-01-15T08:00:00"), "",
       "expires is not an RFC 3339 time"},
  };
  for (Case c : cases) {
    // An empty signature in a case means that its bytes are to be signed here, so that the check
    // behind the signature is reached. The case named "no signature" is left out, as there the
    // empty signature is the point. Comparing with a std::string compares the letters; two plain
    // pointers would compare addresses.
    if (c.signature.empty() && c.name != std::string("no signature")) c.signature = signedBy(c.bytes).signature;
    const auto refused = readSignedManifest(c.bytes, c.signature, key.publicKey());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.reason) << c.name;
  }
  std::string upperHash = manifestText("Kestrimora", "1.2.3");
  // The same hash value in other letters. The text is signed after this change, so the refusal
  // comes from the spelling rule and not from the signature.
  upperHash.replace(upperHash.find("ba78"), 4, "BA78");
  EXPECT_EQ(readSignedManifest(upperHash, key.sign(upperHash), key.publicKey()).error(),
            "sha256 is not 64 lower-case hex digits");
}

// A manifest can be current only for its own feed, until a day past its
// expiry, and at or above the highest serial already seen.
TEST(Manifest, OnlyACurrentManifestOfThisFeedCounts) {
  Manifest manifest;
  manifest.feed = kFeed;
  manifest.serial = 7;
  manifest.expires = 1800000000;
  const int64_t day = 24 * 3600;
  struct Case {
    const char* name;
    std::string feed;
    int64_t now;
    uint64_t highestSerial;
    std::optional<std::string> refusal;
  };
  // The day of grace includes its last second: at 1800086400 the manifest still counts, at
  // 1800086401 it has expired. An equal serial passes too, so 7 against a highest of 7 is current
  // and 7 against 8 is not. Feeds are compared letter by letter, even in the host name, where case
  // makes no difference to DNS.
  const Case cases[] = {
      {"current", kFeed, 1800000000 - day, 7, std::nullopt},
      {"a newer serial than any seen", kFeed, 1800000000, 6, std::nullopt},
      {"past its expiry by less than a day", kFeed, 1800000000 + day, 0, std::nullopt},
      {"past its expiry by more than a day", kFeed, 1800000000 + day + 1, 0, "the manifest expired"},
      {"an older serial", kFeed, 1800000000, 8, "the manifest's serial 7 is older than 8, already seen"},
      {"another feed", "https://updates.example/other/update.json", 1800000000, 0, "the manifest is for another feed"},
      {"the feed spelled otherwise", "https://UPDATES.example/kestrimora/update.json", 1800000000, 0,
       "the manifest is for another feed"},
  };
  for (const Case& c : cases) EXPECT_EQ(staleness(manifest, c.feed, c.now, c.highestSerial), c.refusal) << c.name;
  // The smallest possible expiry. Subtracting it from the present time would leave the range of
  // int64_t, which is undefined for signed numbers, so the comparison has to be made another way.
  manifest.expires = INT64_MIN;
  EXPECT_EQ(staleness(manifest, kFeed, 1800000000, 0), "the manifest expired") << "no overflow";
}

TEST(Manifest, OnlyANewerReleaseOfThisProductWithinTheSizeLimitIsTaken) {
  const Version running{1, 2, 3};
  const auto manifest = [](const std::string& product, Version version, uint64_t size) {
    Manifest made;
    made.product = product;
    made.version = version;
    made.installer = "setup.exe";
    made.size = size;
    made.sha256 = kSha256OfAbc;
    return made;
  };
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 2, 4}, 1), running), std::nullopt);
  // Both ends of the size range belong to it: 1 and 67108864 are taken, 0 and 67108865 are
  // refused.
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {2, 0, 0}, kInstallerSizeLimit), running), std::nullopt);
  EXPECT_EQ(refusalOf(manifest("Other", {2, 0, 0}, 1), running), "the manifest is for another product");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 2, 3}, 1), running), "version 1.2.3 is not newer than 1.2.3");
  // Parts are compared from the left: the 9 at the end does not help, because the middle 1 is
  // already below 2.
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 1, 9}, 1), running), "version 1.1.9 is not newer than 1.2.3");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 3, 0}, kInstallerSizeLimit + 1), running),
            "the installer's size 67108865 is outside 1 to 67108864");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 3, 0}, 0), running),
            "the installer's size 0 is outside 1 to 67108864");
}

TEST(Manifest, VersionsHaveOneSpellingAndCompareByNumber) {
  EXPECT_EQ(parseVersion("0.9.0"), (Version{0, 9, 0}));
  EXPECT_EQ(parseVersion("65535.0.10"), (Version{65535, 0, 10}));
  // With leading zeros, blanks and signs refused, no second spelling can stand for the same
  // version. A part ends at 65535, so 65536 is refused and does not wrap round to 0.
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.65536", "1..2", " 1.2.3", "1.2.3 ", "-1.2.3"})
    EXPECT_EQ(parseVersion(bad), std::nullopt) << bad;
  // As text 1.9.0 would sort after 1.10.0; as numbers 9 comes before 10.
  EXPECT_LT((Version{1, 9, 0}), (Version{1, 10, 0}));
  EXPECT_EQ((Version{1, 10, 0}).text(), "1.10.0");
}

TEST(Manifest, TheInstallerIsAFileBesideTheManifestOrAnHttpsAddress) {
  const std::string feed = "https://updates.example/kestrimora/update.json?channel=stable";
  // The file name replaces what follows the last slash of the feed's path, and the feed's query is
  // dropped: update.json?channel=stable gives way to the setup's name.
  EXPECT_EQ(installerAddress(feed, "kestrimora-1.2.3-setup.exe"),
            "https://updates.example/kestrimora/kestrimora-1.2.3-setup.exe");
  EXPECT_EQ(installerAddress(feed, "https://cdn.example/k/setup.exe"), "https://cdn.example/k/setup.exe");
  // These would lead out of the manifest's folder, to another host or scheme, or to no usable
  // name. The last one has the right scheme but no slashes after it, so it is neither a file name
  // nor a full https address.
  for (const char* refused : {"../setup.exe", "a/setup.exe", "..", ".hidden.exe", "http://cdn.example/setup.exe",
                              "file:///C:/setup.exe", "//cdn.example/setup.exe", "", "set up.exe", "https:setup.exe"})
    EXPECT_EQ(installerAddress(feed, refused), std::nullopt) << refused;
}

}  // namespace
}  // namespace kestrimora
