#pragma once
// The gateway's HTTPS requests made in a helper process (Linux). libcurl, and the
// TLS, Kerberos and LDAP libraries it loads, then never enter the launcher, which
// waits beside the browser for as long as the app window is open: on a machine
// whose every wake-up costs in proportion to the waking process's resident
// pages, those libraries' pages would be paid at each of its loops' wake-ups for
// hours, after an exchange of a second. libcurl cannot simply be unloaded after
// the exchange: a name lookup that was given up leaves its thread running inside
// it.
//
// One helper serves one client for its whole life, so that its cookie jar is
// the exchange's. A cancel, a body refused by its reader or a helper that
// overruns the deadline ends the helper at once; the client's later requests
// then fail.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "site/gateway.h"

namespace kestrimora {

// The helper program's file name, installed beside the launcher.
inline constexpr const char* kRequestHelperName = "kestrimora-https";

// How the client reaches its helper: nothing when `settings.requestHelper` cannot
// be started; a null client when it started but cannot make requests (libcurl
// missing), as a client made in this process would be; a client whose requests
// fail, saying why, when the program could hold another account's code (see
// base/trusted_program.h).
std::optional<std::unique_ptr<HttpsClient>> startRequestHelper(const GatewaySettings& settings);

// The settings read back from the helper's arguments, as the client gives them;
// nothing when they are not the client's.
std::optional<GatewaySettings> requestHelperSettings(const std::vector<std::string>& arguments);

// The helper's side: makes each request read from `input` with a client of this
// process and answers on `output`, until `input` ends or `output` is gone. The
// exit status of the helper.
int serveRequests(int input, int output, const GatewaySettings& settings);

}  // namespace kestrimora
