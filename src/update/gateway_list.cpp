#include "update/gateway_list.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/files.h"
#include "base/paths.h"
#include "services/stable_names.h"
#include "site/site_url.h"
#include "update/manifest.h"

namespace kestrimora {
namespace {

using ReadList = Result<std::optional<GatewayList>>;

constexpr size_t kSignatureLimit = 1024;

std::string signaturePath(const std::string& path) { return path + ".sig"; }

// The addresses of the list under `name`, each held to `rule`.
Result<std::vector<std::string>> readAddresses(const nlohmann::json& list, const char* name,
                                               bool (*rule)(const std::string&)) {
  using Read = Result<std::vector<std::string>>;
  if (!list.is_array()) return Read::failure(std::string(name) + " is not a list");
  if (list.size() > kGatewayListLimit)
    return Read::failure(std::string(name) + " holds more than " + std::to_string(kGatewayListLimit) + " addresses");
  std::vector<std::string> addresses;
  for (const auto& entry : list) {
    if (!entry.is_string()) return Read::failure(std::string(name) + " holds something other than an address");
    const std::string& address = entry.get_ref<const std::string&>();
    if (!rule(address)) return Read::failure(std::string(name) + ": " + address + " breaks the address rule");
    addresses.push_back(address);
  }
  return Read::success(addresses);
}

bool gatewayRule(const std::string& address) { return validGatewayAddress(address); }

bool feedRule(const std::string& address) { return validFeedAddress(address); }

}  // namespace

bool validFeedAddress(std::string_view text) {
  const auto parsed = boost::urls::parse_uri(text);
  if (!parsed) return false;
  const boost::urls::url_view& url = *parsed;
  return url.scheme_id() == boost::urls::scheme::https && !url.host().empty() && !url.has_userinfo() &&
         !url.has_query() && !url.has_fragment() && url.encoded_path().starts_with('/');
}

ReadList readGatewayList(std::string_view manifest, uint64_t serial) {
  const auto json = nlohmann::json::parse(manifest.data(), manifest.data() + manifest.size(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return ReadList::failure("the manifest is not a JSON object");
  const auto gateways = json.find("gateways"), feeds = json.find("feeds");
  if (gateways == json.end() && feeds == json.end()) return ReadList::success(std::nullopt);
  GatewayList list;
  list.serial = serial;
  if (gateways != json.end()) {
    auto read = readAddresses(*gateways, "gateways", gatewayRule);
    if (!read) return ReadList::failure(read.error());
    list.gateways = std::move(read.value());
  }
  if (feeds != json.end()) {
    auto read = readAddresses(*feeds, "feeds", feedRule);
    if (!read) return ReadList::failure(read.error());
    list.feeds = std::move(read.value());
  }
  return ReadList::success(list);
}

std::string gatewayListPath(const std::string& dataDir) { return joinPath(dataDir, kGatewayListFileName); }

std::optional<GatewayList> storedGatewayList(const GatewayListKey& key, std::string* dropped) {
  const std::string path = gatewayListPath(key.dataDir);
  const auto bytes = readWholeFile(path, kManifestSizeLimit);
  const auto signature = readWholeFile(signaturePath(path), kSignatureLimit);
  if (!bytes && !signature && pathKind(path) == PathKind::Missing && pathKind(signaturePath(path)) == PathKind::Missing)
    return std::nullopt;
  const auto drop = [&](const std::string& why) -> std::optional<GatewayList> {
    removeFile(path);
    removeFile(signaturePath(path));
    if (dropped) *dropped = why;
    return std::nullopt;
  };
  if (!bytes || !signature) return drop("its manifest or signature cannot be read");
  const auto manifest = readSignedManifest(*bytes, *signature, key.publicKey);
  if (!manifest) return drop(manifest.error());
  if (manifest.value().feed != key.feed) return drop("the manifest is for another feed");
  const auto list = readGatewayList(*bytes, manifest.value().serial);
  if (!list) return drop(list.error());
  if (!list.value()) return drop("the manifest carries no list");
  return list.value();
}

bool storeGatewayList(const GatewayListKey& key, std::string_view bytes, std::string_view signature,
                      const GatewayList& list) {
  const auto stored = storedGatewayList(key);
  if (stored && stored->serial > list.serial) return false;
  const std::string path = gatewayListPath(key.dataDir);
  // The signature goes first: a store cut off between the two leaves a pair
  // that does not verify, which the next read drops.
  return replaceFile(signaturePath(path), signature) && replaceFile(path, bytes);
}

}  // namespace kestrimora
