/*
 * Turns the bytes of a signed feed manifest into a checked `Manifest`, then answers separately
 * whether it is current, whether its release may be taken, and where its installer lies. The
 * functions keep no state; callers pass in the clock, the highest serial seen and the running
 * version. Reading must come first, since the later checks judge the fields without looking at the
 * signature again. The same checks run once on a fetched manifest and again on the stored copy
 * before a setup starts.
 */
#include "update/manifest.h"

#include <boost/url/parse.hpp>
#include <boost/url/url.hpp>
#include <charconv>
#include <nlohmann/json.hpp>

#include "base/clock.h"
#include "services/stable_names.h"
#include "update/update_crypto.h"

namespace kestrimora {
namespace {

// True for empty text too, so the caller checks the length itself. Upper case is refused because
// the digest is later compared as a string with `hexLower` output.
bool isLowerHex(std::string_view text) { return text.find_first_not_of("0123456789abcdef") == std::string_view::npos; }

}  // namespace

std::string Version::text() const {
  return std::to_string(major) + "." + std::to_string(minor) + "." + std::to_string(patch);
}

std::optional<Version> parseVersion(std::string_view text) {
  unsigned parts[3];
  const char* cursor = text.data();
  const char* end = text.data() + text.size();
  for (int i = 0; i < 3; ++i) {
    // Steps past the dot as it tests it; "1.2" fails here in the third round, with the cursor at
    // the end.
    if (i > 0 && (cursor == end || *cursor++ != '.')) return std::nullopt;
    if (cursor == end || !std::isdigit(static_cast<unsigned char>(*cursor))) return std::nullopt;
    if (*cursor == '0' && cursor + 1 != end && std::isdigit(static_cast<unsigned char>(cursor[1])))
      return std::nullopt;  // no leading zeros: one version, one spelling
    const auto [next, error] = std::from_chars(cursor, end, parts[i]);
    // The error is tested first, because `parts[i]` stays unset when the digits overflow an
    // unsigned.
    if (error != std::errc() || parts[i] > 65535) return std::nullopt;
    cursor = next;
  }
  if (cursor != end) return std::nullopt;
  return Version{parts[0], parts[1], parts[2]};
}

Result<Manifest> readSignedManifest(std::string_view bytes, std::string_view signature, std::string_view publicKey) {
  using Read = Result<Manifest>;
  if (!verifyP256Signature(publicKey, bytes, signature)) return Read::failure("the signature does not verify");
  // With exceptions off, malformed text gives a discarded value, which the next line turns into an
  // ordinary failure.
  const auto json = nlohmann::json::parse(bytes.data(), bytes.data() + bytes.size(), nullptr, false);
  if (json.is_discarded() || !json.is_object()) return Read::failure("the manifest is not a JSON object");
  const auto text = [&](const char* name) -> std::optional<std::string> {
    const auto field = json.find(name);
    if (field == json.end() || !field->is_string()) return std::nullopt;
    return field->get<std::string>();
  };
  Manifest manifest;
  const auto product = text("product"), feed = text("feed"), version = text("version"), installer = text("installer"),
             sha256 = text("sha256"), expires = text("expires");
  const auto size = json.find("size"), serial = json.find("serial");
  // Both numbers must be unsigned JSON integers: -1, 1.5 and "7" in quotes all fail, so the
  // conversions to uint64_t below cannot wrap.
  if (!product || !feed || !version || !installer || !sha256 || !expires || size == json.end() ||
      !size->is_number_unsigned() || serial == json.end() || !serial->is_number_unsigned())
    return Read::failure("the manifest lacks product, feed, version, serial, expires, installer, size or sha256");
  const auto parsedVersion = parseVersion(*version);
  if (!parsedVersion) return Read::failure("the version is not X.Y.Z");
  const auto expiry = parseRfc3339(*expires);
  if (!expiry) return Read::failure("expires is not an RFC 3339 time");
  if (sha256->size() != 64 || !isLowerHex(*sha256)) return Read::failure("sha256 is not 64 lower-case hex digits");
  manifest.product = *product;
  manifest.feed = *feed;
  manifest.version = *parsedVersion;
  manifest.serial = serial->get<uint64_t>();
  manifest.expires = *expiry;
  manifest.installer = *installer;
  manifest.size = size->get<uint64_t>();
  manifest.sha256 = *sha256;
  return Read::success(manifest);
}

std::optional<std::string> staleness(const Manifest& manifest, const std::string& feed, int64_t now,
                                     uint64_t highestSerial) {
  if (manifest.feed != feed) return "the manifest is for another feed";
  // Compared without overflow, whatever the manifest says.
  if (manifest.expires < now - kExpiryAllowance) return "the manifest expired";
  // An equal serial passes: the feed repeats its manifest between releases, and the stored copy is
  // judged against a record that already counts its own serial.
  if (manifest.serial < highestSerial)
    return "the manifest's serial " + std::to_string(manifest.serial) + " is older than " +
           std::to_string(highestSerial) + ", already seen";
  return std::nullopt;
}

std::optional<std::string> refusalOf(const Manifest& manifest, const Version& running) {
  if (manifest.product != kProductName) return "the manifest is for another product";
  // Versions compare by major, then minor, then patch, as numbers: 1.10.0 is newer than 1.9.5.
  if (manifest.version <= running) return "version " + manifest.version.text() + " is not newer than " + running.text();
  if (manifest.size == 0 || manifest.size > kInstallerSizeLimit)
    return "the installer's size " + std::to_string(manifest.size) + " is outside 1 to " +
           std::to_string(kInstallerSizeLimit);
  return std::nullopt;
}

std::optional<std::string> installerAddress(const std::string& manifestAddress, const std::string& installer) {
  // With no slash, colon or percent sign and no leading dot, a name cannot climb out of the
  // manifest's folder or pass for a full address.
  const bool fileName = !installer.empty() && installer.front() != '.' &&
                        installer.find_first_not_of(
                            "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789._-") == std::string::npos;
  if (!fileName) {
    const auto address = boost::urls::parse_uri(installer);
    if (!address || address->scheme_id() != boost::urls::scheme::https || address->host().empty()) return std::nullopt;
    return std::string(address->buffer());
  }
  const auto base = boost::urls::parse_uri(manifestAddress);
  const auto reference = boost::urls::parse_relative_ref(installer);
  boost::urls::url resolved;
  // Resolving replaces the last path segment: a manifest at /a/m.json with installer x.exe gives
  // /a/x.exe on the same host. The caller passes the address that answered, so a further feed
  // address serves its own installer.
  if (!base || !reference || !boost::urls::resolve(*base, *reference, resolved)) return std::nullopt;
  return std::string(resolved.buffer());
}

}  // namespace kestrimora
