#pragma once
// An update feed's manifest: which release it offers, and the installer's
// address, size and SHA-256. Its fields are read only after its signature has
// verified against the key built into the launcher.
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
  Version version;
  std::string installer;  // a file name beside the manifest, or an https address
  uint64_t size = 0;
  std::string sha256;  // lower-case hex
};

// The manifest, once `signature` (raw r||s) verifies over its exact bytes with
// `publicKey`; otherwise, or when a field is missing or malformed, why not.
Result<Manifest> readSignedManifest(std::string_view bytes, std::string_view signature, std::string_view publicKey);

// Why a verified manifest is not taken by a launcher of version `running`;
// nothing when it is.
std::optional<std::string> refusalOf(const Manifest& manifest, const Version& running);

// The installer's address: a plain file name resolves beside the manifest's
// address; an https address stands as it is; nothing for anything else.
std::optional<std::string> installerAddress(const std::string& manifestAddress, const std::string& installer);

}  // namespace kestrimora
