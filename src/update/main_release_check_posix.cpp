// kestrimora-release-check: the site owner's tools (scripts/release,
// scripts/check-feed) judge addresses and manifests with the launcher's own
// rules through this program, so that a release never publishes what installed
// copies would refuse, and a health check never calls healthy what they refuse.
//
//   kestrimora-release-check address KIND URL...
//     KIND: "mirror" (a gateway mirror), "https" (the gateway and feed
//     addresses), or "site" (where a gateway's redirects may end). Exit 0 when
//     every address passes; otherwise one line "URL" per refused address on
//     standard output, and exit 1.
//   kestrimora-release-check manifest PUBLIC-KEY MANIFEST SIGNATURE
//     verifies the manifest as an installed copy does (the signature with
//     PUBLIC-KEY, the base64 of the uncompressed P-256 point; its fields; its
//     lists, each address by its rule) and prints its fields, one NAME=VALUE
//     line each (gateway= and feed-mirror= once per address). Exit 1 with the
//     reason on standard error when an installed copy would refuse it.
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "site/site_url.h"
#include "update/gateway_list.h"
#include "update/manifest.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

constexpr size_t kSignatureFileLimit = 1024;

int usage() {
  std::fputs(
      "usage: kestrimora-release-check address mirror|https|site URL...\n"
      "       kestrimora-release-check manifest PUBLIC-KEY MANIFEST SIGNATURE\n",
      stderr);
  return 2;
}

int checkAddresses(std::string_view kind, const std::vector<std::string>& addresses) {
  bool (*rule)(std::string_view) = nullptr;
  if (kind == "mirror") rule = validGatewayAddress;
  if (kind == "https") rule = validFeedAddress;
  if (kind == "site") rule = validSiteURL;
  if (!rule) return usage();
  int status = 0;
  for (const std::string& address : addresses) {
    if (rule(address)) continue;
    std::printf("%s\n", address.c_str());
    status = 1;
  }
  return status;
}

int refuse(const std::string& why) {
  std::fprintf(stderr, "%s\n", why.c_str());
  return 1;
}

int checkManifest(const std::string& publicKeyText, const std::string& manifestPath, const std::string& signaturePath) {
  const auto publicKey = base64Decode(publicKeyText);
  if (!publicKey || publicKey->size() != kP256PublicKeySize)
    return refuse("the public key is not the base64 of an uncompressed P-256 point");
  const auto bytes = readWholeFile(manifestPath, kManifestSizeLimit);
  if (!bytes) return refuse("cannot read the manifest " + manifestPath);
  const auto signature = readWholeFile(signaturePath, kSignatureFileLimit);
  if (!signature) return refuse("cannot read the signature " + signaturePath);
  const auto manifest = readSignedManifest(*bytes, *signature, *publicKey);
  if (!manifest) return refuse(manifest.error());
  const auto list = readGatewayList(*bytes, manifest.value().serial);
  if (!list) return refuse(list.error());
  const Manifest& m = manifest.value();
  std::printf("product=%s\nfeed=%s\nversion=%s\nserial=%llu\nexpires=%lld\ninstaller=%s\nsize=%llu\nsha256=%s\n",
              m.product.c_str(), m.feed.c_str(), m.version.text().c_str(), static_cast<unsigned long long>(m.serial),
              static_cast<long long>(m.expires), m.installer.c_str(), static_cast<unsigned long long>(m.size),
              m.sha256.c_str());
  if (list.value()) {
    std::printf("lists=yes\n");
    for (const std::string& gateway : list.value()->gateways.value_or(std::vector<std::string>{}))
      std::printf("gateway=%s\n", gateway.c_str());
    for (const std::string& feed : list.value()->feeds) std::printf("feed-mirror=%s\n", feed.c_str());
  }
  return 0;
}

}  // namespace
}  // namespace kestrimora

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "address")
    return kestrimora::checkAddresses(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() == 4 && args[0] == "manifest") return kestrimora::checkManifest(args[1], args[2], args[3]);
  return kestrimora::usage();
}
