#pragma once
// Build-time values of the site: the gateway address and its mirrors (as base64
// text only) and the
// connectivity probe endpoints, with the release's own version. They are all
// compiled into one small object per executable, so a release with other values
// compiles nothing else again. The production values come from the CMake cache
// (KESTRIMORA_GATEWAY_URL, KESTRIMORA_PROBE_ENDPOINTS); tests and demos link a
// loopback variant instead, so they can never reach the real endpoints.
#include <string>
#include <vector>

namespace kestrimora {

const char* defaultSiteURLBase64();
// The gateway's built-in mirrors, each held as base64 like the gateway
// (KESTRIMORA_GATEWAY_MIRRORS); empty for a release without them.
std::vector<std::string> gatewayMirrorsBase64();
std::vector<std::string> probeEndpoints();

// Host names of a loopback test world's site, which may resolve to loopback
// there and still count as the site (KESTRIMORA_LOOPBACK_SITE_HOSTS); empty in
// a release.
std::vector<std::string> loopbackSiteHosts();

// The update feed's manifest address, and the base64 of the feed's public key
// (an uncompressed P-256 point); both empty for a release without a feed
// (KESTRIMORA_UPDATE_FEED, KESTRIMORA_UPDATE_KEY).
const char* updateFeedURL();
const char* updateKeyBase64();

// DNS-over-HTTPS resolvers (https addresses) asked for the site owner's signed
// list, and the DNS name of its TXT record (KESTRIMORA_LIST_RESOLVERS,
// KESTRIMORA_LIST_NAME); both empty for a release that asks none. The record
// is signed with the update key above.
std::vector<std::string> listResolvers();
const char* listName();

// The release's own version, X.Y.Z (KESTRIMORA_VERSION): the update check
// compares the feed's with it.
const char* releaseVersion();

// A PEM file of a certificate authority that loopback builds trust beside the
// system's roots (libcurl only); empty in production.
const char* extraTrustedCaFile();

}  // namespace kestrimora
