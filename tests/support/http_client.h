#pragma once
// A minimal blocking HTTP/1.1 client for tests against loopback servers.
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace kestrimora::testing {

struct TestResponse {
  unsigned status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  bool has(const std::string& name) const { return headers.count(name) != 0; }
};

using HeaderList = std::vector<std::pair<std::string, std::string>>;

// Sends one request on a new connection to 127.0.0.1:port; status 0 on failure.
TestResponse httpRequest(unsigned short port, const std::string& method, const std::string& target,
                         const HeaderList& headers = {});

// Sends raw bytes and returns everything the server wrote until it closed.
std::string rawExchange(unsigned short port, const std::string& bytes);

// The port of an "http://127.0.0.1:<port>/..." address.
unsigned short portOf(const std::string& url);

}  // namespace kestrimora::testing
