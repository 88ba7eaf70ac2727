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
//   kestrimora-release-check list-record PUBLIC-KEY NAME FILE
//     judges the list record in FILE (its character-strings one per line, as
//     scripts/release writes them) as an installed copy whose list record is
//     NAME judges it, and prints serial=, expires=, gateway= and feed-mirror=
//     lines. Exit 1 with the reason on standard error when a copy would ignore it.
//   kestrimora-release-check list-resolver PUBLIC-KEY NAME RESOLVER [CA-FILE]
//     the same for the record that the DNS-over-HTTPS resolver RESOLVER
//     answers for NAME, asked as an installed copy asks it (CA-FILE: a test
//     resolver's CA, trusted beside the system's).
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "base/encoding.h"
#include "base/files.h"
#include "site/site_url.h"
#include "base/clock.h"
#include "update/gateway_list.h"
#include "update/list_record.h"
#include "update/manifest.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

constexpr size_t kSignatureFileLimit = 1024;

int usage() {
  std::fputs(
      "usage: kestrimora-release-check address mirror|https|site URL...\n"
      "       kestrimora-release-check manifest PUBLIC-KEY MANIFEST SIGNATURE\n"
      "       kestrimora-release-check list-record PUBLIC-KEY NAME FILE\n"
      "       kestrimora-release-check list-resolver PUBLIC-KEY NAME RESOLVER [CA-FILE]\n",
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

void printList(const GatewayList& list) {
  for (const std::string& gateway : list.gateways.value_or(std::vector<std::string>{}))
    std::printf("gateway=%s\n", gateway.c_str());
  for (const std::string& feed : list.feeds) std::printf("feed-mirror=%s\n", feed.c_str());
}

std::optional<std::string> publicKeyOf(const std::string& text) {
  const auto publicKey = base64Decode(text);
  if (!publicKey || publicKey->size() != kP256PublicKeySize) return std::nullopt;
  return publicKey;
}

constexpr const char* kNoPublicKey = "the public key is not the base64 of an uncompressed P-256 point";

int checkManifest(const std::string& publicKeyText, const std::string& manifestPath, const std::string& signaturePath) {
  const auto publicKey = publicKeyOf(publicKeyText);
  if (!publicKey) return refuse(kNoPublicKey);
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
    printList(*list.value());
  }
  return 0;
}

// The first of `texts` that a copy would take, printed; else why the first fails.
int judgeRecords(const GatewayListKey& key, const std::vector<std::string>& texts) {
  std::string why = "no TXT record";
  for (size_t i = 0; i < texts.size(); ++i) {
    const auto judged = judgeListRecord(key, texts[i], 0);
    if (!judged) {
      if (i == 0) why = judged.error();
      continue;
    }
    std::printf("serial=%llu\nexpires=%lld\n", static_cast<unsigned long long>(judged.value().list.serial),
                static_cast<long long>(judged.value().expires));
    printList(judged.value().list);
    return 0;
  }
  return refuse(why);
}

// args: PUBLIC-KEY NAME, then FILE, or RESOLVER [CA-FILE] when `asked`.
int checkListRecord(const std::vector<std::string>& args, bool asked) {
  const auto publicKey = publicKeyOf(args[0]);
  if (!publicKey) return refuse(kNoPublicKey);
  const GatewayListKey key{.publicKey = *publicKey, .now = unixNow(), .listName = args[1]};
  if (!asked) {
    const auto lines = readWholeFile(args[2], kListRecordLimit * 2);
    if (!lines) return refuse("cannot read the list record " + args[2]);
    return judgeRecords(key, {listRecordTextOf(*lines)});
  }
  GatewaySettings settings;
  if (args.size() == 4) settings.extraTrustedCa = args[3];
  const auto client = makeHttpsClient(settings);
  if (!client) return refuse("no HTTPS client");
  const auto texts =
      askResolver(*client, args[2], args[1], std::chrono::steady_clock::now() + std::chrono::seconds(20));
  if (!texts) return refuse(texts.error());
  return judgeRecords(key, texts.value());
}

}  // namespace
}  // namespace kestrimora

int main(int argc, char** argv) {
  const std::vector<std::string> args(argv + 1, argv + argc);
  if (args.size() >= 2 && args[0] == "address")
    return kestrimora::checkAddresses(args[1], std::vector<std::string>(args.begin() + 2, args.end()));
  if (args.size() == 4 && args[0] == "manifest") return kestrimora::checkManifest(args[1], args[2], args[3]);
  if (args.size() == 4 && args[0] == "list-record")
    return kestrimora::checkListRecord(std::vector<std::string>(args.begin() + 1, args.end()), false);
  if ((args.size() == 4 || args.size() == 5) && args[0] == "list-resolver")
    return kestrimora::checkListRecord(std::vector<std::string>(args.begin() + 1, args.end()), true);
  return kestrimora::usage();
}
