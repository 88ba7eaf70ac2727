// The rules a feed's manifest must pass before anything of it is used, with
// this platform's own cryptography (CNG on Windows, libcrypto natively).
#include "update/manifest.h"

#include <gtest/gtest.h>

#include "base/encoding.h"
#include "support/signing_key.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

const std::string kSha256OfAbc = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string manifestText(const std::string& product, const std::string& version, const std::string& size = "1000") {
  return R"({"product":")" + product + R"(","version":")" + version +
         R"(","installer":"kestrimora-1.2.3-setup.exe","size":)" + size + R"(,"sha256":")" + kSha256OfAbc + R"("})";
}

TEST(UpdateCrypto, HashesAndVerifiesWithTheSystemsCryptography) {
  Sha256 hash;
  hash.add("a");
  hash.add("bc");
  EXPECT_EQ(hexLower(hash.finish()), kSha256OfAbc);

  const testing::SigningKey key, otherKey;
  ASSERT_EQ(key.publicKey().size(), kP256PublicKeySize);
  const std::string message = manifestText("Kestrimora", "1.2.3");
  const std::string signature = key.sign(message);
  ASSERT_EQ(signature.size(), kP256SignatureSize);
  EXPECT_TRUE(verifyP256Signature(key.publicKey(), message, signature));
  EXPECT_FALSE(verifyP256Signature(otherKey.publicKey(), message, signature));
  EXPECT_FALSE(verifyP256Signature(key.publicKey(), message + " ", signature));
  std::string flipped = signature;
  flipped[40] ^= 1;
  EXPECT_FALSE(verifyP256Signature(key.publicKey(), message, flipped));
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
  EXPECT_EQ(read.value().version, (Version{1, 2, 3}));
  EXPECT_EQ(read.value().installer, "kestrimora-1.2.3-setup.exe");
  EXPECT_EQ(read.value().size, 1000u);
  EXPECT_EQ(read.value().sha256, kSha256OfAbc);

  struct Case {
    const char* name;
    std::string bytes, signature, reason;
  };
  std::string changed = good;
  changed.replace(changed.find("1000"), 4, "2000");
  const auto signedBy = [&](const std::string& bytes) { return Case{"", bytes, key.sign(bytes), ""}; };
  const Case cases[] = {
      {"another key", good, otherKey.sign(good), "the signature does not verify"},
      {"changed after signing", changed, key.sign(good), "the signature does not verify"},
      {"no signature", good, "", "the signature does not verify"},
      {"not JSON", "<html>", key.sign("<html>"), "the manifest is not a JSON object"},
      {"a JSON array", "[1]", key.sign("[1]"), "the manifest is not a JSON object"},
      {"a missing field", R"({"product":"Kestrimora"})", key.sign(R"({"product":"Kestrimora"})"),
       "the manifest lacks product, version, installer, size or sha256"},
      {"a negative size", manifestText("Kestrimora", "1.2.3", "-1"), "",
       "the manifest lacks product, version, installer, size or sha256"},
      {"a version of two parts", manifestText("Kestrimora", "1.2"), "", "the version is not X.Y.Z"},
  };
  for (Case c : cases) {
    if (c.signature.empty() && c.name != std::string("no signature")) c.signature = signedBy(c.bytes).signature;
    const auto refused = readSignedManifest(c.bytes, c.signature, key.publicKey());
    ASSERT_FALSE(refused) << c.name;
    EXPECT_EQ(refused.error(), c.reason) << c.name;
  }
  std::string upperHash = manifestText("Kestrimora", "1.2.3");
  upperHash.replace(upperHash.find("ba78"), 4, "BA78");
  EXPECT_EQ(readSignedManifest(upperHash, key.sign(upperHash), key.publicKey()).error(),
            "sha256 is not 64 lower-case hex digits");
}

TEST(Manifest, OnlyANewerReleaseOfThisProductWithinTheSizeLimitIsTaken) {
  const Version running{1, 2, 3};
  const auto manifest = [](const std::string& product, Version version, uint64_t size) {
    return Manifest{product, version, "setup.exe", size, kSha256OfAbc};
  };
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 2, 4}, 1), running), std::nullopt);
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {2, 0, 0}, kInstallerSizeLimit), running), std::nullopt);
  EXPECT_EQ(refusalOf(manifest("Other", {2, 0, 0}, 1), running), "the manifest is for another product");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 2, 3}, 1), running), "version 1.2.3 is not newer than 1.2.3");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 1, 9}, 1), running), "version 1.1.9 is not newer than 1.2.3");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 3, 0}, kInstallerSizeLimit + 1), running),
            "the installer's size 67108865 is outside 1 to 67108864");
  EXPECT_EQ(refusalOf(manifest("Kestrimora", {1, 3, 0}, 0), running),
            "the installer's size 0 is outside 1 to 67108864");
}

TEST(Manifest, VersionsHaveOneSpellingAndCompareByNumber) {
  EXPECT_EQ(parseVersion("0.9.0"), (Version{0, 9, 0}));
  EXPECT_EQ(parseVersion("65535.0.10"), (Version{65535, 0, 10}));
  for (const char* bad : {"", "1.2", "1.2.3.4", "01.2.3", "1.2.x", "1.2.65536", "1..2", " 1.2.3", "1.2.3 ", "-1.2.3"})
    EXPECT_EQ(parseVersion(bad), std::nullopt) << bad;
  EXPECT_LT((Version{1, 9, 0}), (Version{1, 10, 0}));
  EXPECT_EQ((Version{1, 10, 0}).text(), "1.10.0");
}

TEST(Manifest, TheInstallerIsAFileBesideTheManifestOrAnHttpsAddress) {
  const std::string feed = "https://updates.example/kestrimora/update.json?channel=stable";
  EXPECT_EQ(installerAddress(feed, "kestrimora-1.2.3-setup.exe"),
            "https://updates.example/kestrimora/kestrimora-1.2.3-setup.exe");
  EXPECT_EQ(installerAddress(feed, "https://cdn.example/k/setup.exe"), "https://cdn.example/k/setup.exe");
  for (const char* refused : {"../setup.exe", "a/setup.exe", "..", ".hidden.exe", "http://cdn.example/setup.exe",
                              "file:///C:/setup.exe", "//cdn.example/setup.exe", "", "set up.exe", "https:setup.exe"})
    EXPECT_EQ(installerAddress(feed, refused), std::nullopt) << refused;
}

}  // namespace
}  // namespace kestrimora
