#pragma once
// DNS messages in their wire form (RFC 1035), as a DNS-over-HTTPS resolver
// takes and gives them: the query for one name's TXT records, and the TXT
// records that its answer holds for that name. Whatever a resolver sends is read
// within the message's own bounds: compression pointers only point back, and a
// name never grows past 255 bytes.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.h"

namespace kestrimora {

// The largest DNS message there is (its length travels in 16 bits).
inline constexpr size_t kDnsMessageLimit = 65535;

// The query for `name`'s TXT records (id 0, recursion desired, as DNS over
// HTTPS asks for cache-friendly queries); nothing when `name` is no DNS name
// (labels of 1 to 63 letters, digits, "-" and "_", 253 bytes at most; one
// trailing dot allowed).
std::optional<std::string> txtQuery(std::string_view name);

// The TXT records that answer `query` in `message`, each record's
// character-strings joined in order; aliases (CNAME) in the answer are
// followed. An error says why there is none: the message is malformed or
// answers another question, the resolver reported an error ("no such name"
// for NXDOMAIN), or the name has no TXT record.
Result<std::vector<std::string>> txtRecordsIn(std::string_view message, std::string_view query);

}  // namespace kestrimora
