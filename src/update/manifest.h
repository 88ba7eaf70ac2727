#pragma once
// An update feed's manifest: which release it offers, and the installer's
// address, size and SHA-256; the feed it was published for, when it stops being
// current, and its place in the feed's sequence, so that nobody who holds the
// feed's host but not its key can hold back or wind back what it offers. Its
// fields are read only after its signature has verified against the key built
// into the launcher.
#include <compare>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.h"

namespace kestrimora {

inline constexpr size_t kManifestSizeLimit = 64 * 1024;
inline constexpr uint64_t kInstallerSizeLimit = 64ull << 20;

// A release's X.Y.Z, each part at most 65535 (as Windows' version resources hold it).
struct Version {
  unsigned major = 0, minor = 0, patch = 0;
  auto operator<=>(const Version&) const = default;
  std::string text() const;
};
std::optional<Version> parseVersion(std::string_view text);

struct Manifest {
  std::string product;
  std::string feed;  // the manifest's own address: a manifest is good for one feed only
  Version version;
  uint64_t serial = 0;    // grows with every manifest the publisher signs
  int64_t expires = 0;    // seconds since the Unix epoch
  std::string installer;  // a file name beside the manifest, or an https address
  uint64_t size = 0;
  std::string sha256;  // lower-case hex
};

// The manifest, once `signature` (raw r||s) verifies over its exact bytes with
// `publicKey`; otherwise, or when a field is missing or malformed, why not.
Result<Manifest> readSignedManifest(std::string_view bytes, std::string_view signature, std::string_view publicKey);

// A manifest's expiry is read with this allowance for a clock that is wrong by a day.
inline constexpr int64_t kExpiryAllowance = 24 * 3600;

// Why a verified manifest is not a current answer of `feed` at `now` (seconds
// since the Unix epoch), for a launcher that has seen serials up to
// `highestSerial`: another feed's, past its expiry, or older than one already
// seen. Nothing when it is current.
std::optional<std::string> staleness(const Manifest& manifest, const std::string& feed, int64_t now,
                                     uint64_t highestSerial);

// Why a current manifest's release is not taken by a launcher of version
// `running`; nothing when it is.
std::optional<std::string> refusalOf(const Manifest& manifest, const Version& running);

// The installer's address: a plain file name resolves beside the manifest's
// address; an https address stands as it is; nothing for anything else.
std::optional<std::string> installerAddress(const std::string& manifestAddress, const std::string& installer);

}  // namespace kestrimora
