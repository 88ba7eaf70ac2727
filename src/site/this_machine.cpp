#include "site/this_machine.h"

#include <algorithm>
#include <atomic>
#include <boost/url/parse.hpp>
#include <condition_variable>
#include <memory>
#include <mutex>

#include "base/detached_thread.h"
#include "base/encoding.h"
#include "base/text.h"
#include "site/host_lookup.h"
#include "site/site_config.h"

namespace kestrimora {
namespace {

// Lookups left running past their bound (a resolver that hangs) are few: beyond
// this many, a new one is not started and the name is judged by its spelling.
constexpr int kMaxLookupsAway = 4;
std::atomic<int> lookupsRunning{0};

// One lookup, shared by the caller that may stop waiting and the thread that
// finishes it either way.
struct Lookup {
  std::mutex mutex;
  std::condition_variable done;
  bool finished = false;
  std::optional<std::vector<HostAddress>> addresses;
};

std::optional<std::vector<HostAddress>> resolveWithin(const std::string& host, std::chrono::milliseconds bound) {
  if (lookupsRunning.fetch_add(1) >= kMaxLookupsAway) {
    --lookupsRunning;
    return std::nullopt;
  }
  auto lookup = std::make_shared<Lookup>();
  try {
    // The resolver cannot be cancelled: the thread ends when it answers.
    startDetachedThread([lookup, host] {
      auto addresses = resolveHostAddresses(host);
      --lookupsRunning;
      std::lock_guard lock(lookup->mutex);
      lookup->addresses = std::move(addresses);
      lookup->finished = true;
      lookup->done.notify_all();
    });
  } catch (const std::exception&) {
    --lookupsRunning;
    return std::nullopt;
  }
  std::unique_lock lock(lookup->mutex);
  if (!lookup->done.wait_for(lock, bound, [&] { return lookup->finished; })) return std::nullopt;
  return std::move(lookup->addresses);
}

bool loopbackOrUnspecified(const HostAddress& address) {
  const bool zeroPrefix = std::all_of(address.begin(), address.begin() + 10, [](auto b) { return b == 0; });
  if (zeroPrefix && address[10] == 0xFF && address[11] == 0xFF)
    return address[12] == 127 || (address[12] == 0 && address[13] == 0 && address[14] == 0 && address[15] == 0);
  const bool zeroTo14 =
      zeroPrefix && std::all_of(address.begin() + 10, address.end() - 1, [](auto b) { return b == 0; });
  return zeroTo14 && address[15] <= 1;  // "::" and "::1"
}

// The build's test-world site hosts, compared as hosts are: without regard to
// case.
bool testWorldSiteHost(std::string_view host) {
  const auto hosts = loopbackSiteHosts();
  return std::any_of(hosts.begin(), hosts.end(),
                     [&](const std::string& named) { return !named.empty() && equalsIgnoringAsciiCase(named, host); });
}

}  // namespace

bool leadsToThisMachine(std::string_view address, std::chrono::milliseconds bound) {
  const std::string parsable = escapeRawUriCharacters(trimSpace(address));
  const auto parsed = boost::urls::parse_uri(parsable);
  if (!parsed) return false;
  std::string host = parsed->host_address();
  // The hosts file knows names without their root's dot; the resolver's answer
  // is the same for both.
  if (host.size() > 1 && host.ends_with('.')) host.pop_back();
  if (host.empty() || testWorldSiteHost(host)) return false;
  const auto addresses = resolveWithin(host, bound);
  if (!addresses) return false;
  const std::vector<HostAddress> own = interfaceAddresses();
  return std::any_of(addresses->begin(), addresses->end(), [&](const HostAddress& resolved) {
    return loopbackOrUnspecified(resolved) || std::find(own.begin(), own.end(), resolved) != own.end();
  });
}

}  // namespace kestrimora
