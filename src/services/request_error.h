#pragma once
// Why a request of the gateway's exchange failed: a kind that callers and tests
// can tell apart, the address the request was for, and the client's own detail.
// The log words it (services/launcher_log.cpp), in the form that earlier
// versions wrote and the log's readers match.
#include <string>

namespace kestrimora {

enum class RequestErrorKind {
  DeadlineExceeded,  // the whole exchange ran out of time
  HeaderTimeout,     // no answer's headers within the wait for them
  TlsFailure,        // the server's certificate did not verify
  ConnectionRefused,
  NoSuchHost,
  MalformedAddress,  // the client could not take the address apart
  BadLocation,       // a redirect's Location did not parse; detail: the header as sent
  TooManyRedirects,
  InsecureRedirect,  // a redirect to another scheme than https
  ResponseRefused,   // the body's reader stopped the transfer (too large, or it could not keep it)
  ResponseCut,       // the body ended before the length that the answer announced
  Stalled,           // nothing, or far too little, arrived for too long (see site/stall_watch.h)
  Cancelled,         // the caller asked for the request to end
  Other,             // detail: the client's own wording
};

struct RequestError {
  RequestErrorKind kind;
  std::string url;     // the request it names
  std::string detail;  // the client's error code or text; may be empty
};

// The failure as the log words it: the request, then why.
std::string describeRequestError(const RequestError& error);

}  // namespace kestrimora
