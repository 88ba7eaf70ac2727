#pragma once
// The site owner's signed list of the gateway's mirrors and of further
// addresses of the update feed, carried by the feed's manifest ("gateways",
// "feeds") and by a record of its own under a DNS name of the owner's
// (update/list_record.h). Whoever holds a network or a host but not the feed's
// key can add nothing to it: it is taken only from a manifest or a record that
// passed every check, stored with its signature, and verified again at every
// read.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kestrimora {

// The longest list of either kind a manifest may carry.
inline constexpr size_t kGatewayListLimit = 8;

struct GatewayList {
  uint64_t serial = 0;  // the manifest's or the record's
  // The mirrors that stand in for the built-in ones; nothing: the built-in
  // ones stay (a manifest that names only feeds).
  std::optional<std::vector<std::string>> gateways;
  std::vector<std::string> feeds;  // further addresses that serve the same signed manifests
};

// A feed address as installed copies take it: https, a host, no user
// information, query or fragment (the signature's address is the manifest's
// plus ".sig").
bool validFeedAddress(std::string_view text);

// The list that a verified manifest's bytes carry; nothing when they carry
// neither key; an error when a list is malformed, too long, or names an
// address that breaks its rule (a mirror the gateway's, a feed an https
// address without user information, query or fragment).
Result<std::optional<GatewayList>> readGatewayList(std::string_view manifest, uint64_t serial);

// Where the stored list's manifest and signature live, in one file.
std::string gatewayListPath(const std::string& dataDir);

// A stored list serves this long past its manifest's expiry: through months
// of a blocked feed, but not for ever on a mirror's domain that may lapse.
inline constexpr int64_t kStoredListLife = 180 * 24 * 3600;

// What the stored list is checked against: the built-in key, feed and list
// record name (a manifest names its feed, a record its name), and the time
// (seconds since the Unix epoch).
struct GatewayListKey {
  std::string dataDir;
  std::string publicKey;
  std::string feed;
  int64_t now = 0;
  std::string listName;
};

// A list signed by the site owner, as read from its signed bytes.
struct SignedList {
  GatewayList list;
  int64_t expires = 0;  // seconds since the Unix epoch
};

// The list that `bytes` (a manifest or a list record) carry, once `signature`
// verifies over them with the key and they name the key's feed or list name;
// otherwise why not. Whether it is still current is the caller's to judge.
Result<SignedList> readSignedList(const GatewayListKey& key, std::string_view bytes, std::string_view signature);

// The stored list, once it verifies again (readSignedList) and has not
// outlived its expiry by kStoredListLife. A stored list that fails is removed (why goes to
// `dropped`), never half-used; one that cannot be read now is left for a later
// read; no list stored: nothing. A list stored by an earlier version (manifest
// and signature in two files) is moved into the one file first.
std::optional<GatewayList> storedGatewayList(const GatewayListKey& key, std::string* dropped = nullptr);

// Stores the list of a manifest or record that passed every check (`bytes`, `signature`),
// unless the stored list's serial is higher: written beside the stored one,
// read back and verified, then renamed over it, so that the stored one stays
// until its successor is whole. False when it was not stored.
bool storeGatewayList(const GatewayListKey& key, std::string_view bytes, std::string_view signature,
                      const GatewayList& list);

}  // namespace kestrimora
