/*
 * Reads signed lists of gateway and feed addresses and keeps the latest accepted one in a single
 * file in the data directory. Bytes from outside pass the signature check first, then the checks
 * of serial, expiry and intended recipient, and last the address rules. The stored file goes
 * through that same path at each read, so nothing on disk is taken on its word, and a file that
 * fails is removed. Storing compares serials with the list already held, then writes beside it,
 * reads back and judges the result before the rename.
 */
#include "update/gateway_list.h"

#include <boost/url/parse.hpp>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "base/files.h"
#include "base/paths.h"
#include "services/stable_names.h"
#include "site/site_url.h"
#include "update/manifest.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

using ReadList = Result<std::optional<GatewayList>>;

// Bounds the signature both as a file of its own and as a length declared in the stored form. Its
// four digits are also why partsOf accepts a length line of at most four.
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
    // One bad address fails the whole list; it is not skipped, so a caller never gets a shortened
    // list.
    if (!rule(address)) return Read::failure(std::string(name) + ": " + address + " breaks the address rule");
    addresses.push_back(address);
  }
  return Read::success(addresses);
}

// Gives the string_view check the exact signature that the function pointer in readAddresses asks
// for.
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

// Verifies no signature and takes the serial from its caller. Success without a value means that
// the manifest has neither field; a field that is present but malformed is a failure instead. With
// just one of the two present, the other list stays empty.
ReadList readGatewayList(std::string_view manifest, uint64_t serial) {
  // The last argument turns exceptions off, so malformed text comes back as a discarded value.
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

Result<SignedList> readSignedList(const GatewayListKey& key, std::string_view bytes, std::string_view signature) {
  using Read = Result<SignedList>;
  // The signature covers the exact bytes, so it is checked before any of them are parsed.
  if (!verifyP256Signature(key.publicKey, bytes, signature)) return Read::failure("the signature does not verify");
  const auto json = nlohmann::json::parse(bytes.data(), bytes.data() + bytes.size(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Read::failure("the manifest is not a JSON object");
  const auto serial = json.find("serial"), expires = json.find("expires");
  const auto expiry = expires != json.end() && expires->is_string()
                          ? parseRfc3339(expires->get_ref<const std::string&>())
                          : std::nullopt;
  // A serial of -1, 7.0 or "7" is refused here, which keeps the conversion to uint64_t below
  // sound. The expiry only has to parse; whether it has passed is left to the caller.
  if (serial == json.end() || !serial->is_number_unsigned() || !expiry)
    return Read::failure("the list lacks its serial or expiry");
  // A record names the list it is; a manifest the feed it was published for.
  const auto named = [&](const char* field, const std::string& expected) {
    const auto found = json.find(field);
    // An empty expected name matches nothing, so a key without a list name or feed accepts no
    // record or manifest of that kind.
    return !expected.empty() && found != json.end() && found->is_string() &&
           found->get_ref<const std::string&>() == expected;
  };
  // The mere presence of "list" decides the kind: a record with a wrong name does not get a second
  // chance as a feed's manifest.
  if (json.contains("list")) {
    if (!named("list", key.listName)) return Read::failure("the record is for another list name");
  } else if (!named("feed", key.feed)) {
    return Read::failure("the manifest is for another feed");
  }
  const auto list = readGatewayList(bytes, serial->get<uint64_t>());
  if (!list) return Read::failure(list.error());
  if (!list.value()) return Read::failure("the manifest carries no list");
  return Read::success(SignedList{*list.value(), *expiry});
}

std::string gatewayListPath(const std::string& dataDir) { return joinPath(dataDir, kGatewayListFileName); }

namespace {

// The stored file: the signature's length in decimal and a line feed, the
// signature, then the manifest's exact bytes.
std::string storedForm(std::string_view bytes, std::string_view signature) {
  // The length goes first because a signature may itself contain a line feed.
  return std::to_string(signature.size()) + "\n" + std::string(signature) + std::string(bytes);
}

struct StoredParts {
  std::string bytes, signature;
};

// For "3\nabc{}" the line feed is at 1 and the length is 3, so the signature is "abc" and the
// manifest "{}". Four digits at most keep the length from overflowing.
std::optional<StoredParts> partsOf(std::string_view stored) {
  const size_t line = stored.find('\n');
  if (line == std::string_view::npos || line == 0 || line > 4) return std::nullopt;
  size_t length = 0;
  for (const char digit : stored.substr(0, line)) {
    if (digit < '0' || digit > '9') return std::nullopt;
    length = length * 10 + static_cast<size_t>(digit - '0');
  }
  if (length > kSignatureLimit || stored.size() - line - 1 < length) return std::nullopt;
  return StoredParts{std::string(stored.substr(line + 1 + length)), std::string(stored.substr(line + 1, length))};
}

// The list of a stored file's content, or why it is no list of this key's.
Result<GatewayList> judgeStored(const GatewayListKey& key, std::string_view stored) {
  using Judged = Result<GatewayList>;
  const auto parts = partsOf(stored);
  if (!parts) return Judged::failure("it is not a signed manifest");
  auto signedList = readSignedList(key, parts->bytes, parts->signature);
  if (!signedList) return Judged::failure(signedList.error());
  // A stored list outlives its manifest's expiry by kStoredListLife, and is still good at the
  // exact end of that time.
  if (signedList.value().expires + kStoredListLife < key.now)
    return Judged::failure("its manifest expired more than 180 days ago");
  return Judged::success(std::move(signedList.value().list));
}

// A list in the two files of an earlier version goes into the one file, when
// it is whole; the two files go either way.
void moveEarlierList(const GatewayListKey& key, const std::string& path) {
  const std::string earlier = joinPath(key.dataDir, kEarlierGatewayListFileName);
  if (pathKind(earlier) == PathKind::Missing) return;
  const auto bytes = readWholeFile(earlier, kManifestSizeLimit);
  const auto signature = readWholeFile(signaturePath(earlier), kSignatureLimit);
  if (bytes && signature && judgeStored(key, storedForm(*bytes, *signature)))
    replaceFile(path, storedForm(*bytes, *signature));
  removeFile(earlier);
  removeFile(signaturePath(earlier));
}

}  // namespace

std::optional<GatewayList> storedGatewayList(const GatewayListKey& key, std::string* dropped) {
  const std::string path = gatewayListPath(key.dataDir);
  // Looked for only while the new file is missing, so an earlier list cannot overwrite a newer
  // one.
  if (pathKind(path) == PathKind::Missing) moveEarlierList(key, path);
  if (pathKind(path) == PathKind::Missing) return std::nullopt;
  // The 8 spare bytes cover the length line, which takes five at most: four digits and the line
  // feed.
  const auto stored = readWholeFile(path, kManifestSizeLimit + kSignatureLimit + 8);
  if (!stored) return std::nullopt;  // perhaps held by another program for a moment: kept for the next read
  auto judged = judgeStored(key, *stored);
  if (!judged) {
    removeFile(path);
    if (dropped) *dropped = judged.error();
    return std::nullopt;
  }
  return std::move(judged.value());
}

bool storeGatewayList(const GatewayListKey& key, std::string_view bytes, std::string_view signature,
                      const GatewayList& list) {
  // This read may itself move an earlier list in or remove a bad file. An equal serial is stored
  // again; only a lower one is refused.
  const auto stored = storedGatewayList(key);
  if (stored && stored->serial > list.serial) return false;
  const std::string path = gatewayListPath(key.dataDir);
  const std::string successor = path + ".tmp";
  const std::string content = storedForm(bytes, signature);
  // Judging what was read back catches a damaged write as well as bytes that do not verify, while
  // the file at path is still untouched.
  const auto written = writeOwnerOnlyFile(successor, content) ? readWholeFile(successor, content.size()) : std::nullopt;
  if (!written || !judgeStored(key, *written)) {
    removeFile(successor);
    return false;
  }
  return renameReplacing(successor, path);
}

}  // namespace kestrimora
