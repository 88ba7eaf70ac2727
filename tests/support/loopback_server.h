#pragma once
// A small HTTP/1.1 server on a loopback address for tests: the site a browser is
// sent to, a stand-in debugging endpoint, and the like. Each request is recorded
// and answered by the given handler.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "intro/http_reply.h"

namespace kestrimora::testing {

struct RecordedRequest {
  std::string method;
  std::string target;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string header(const std::string& name) const;
};

// One request as one line of text ("target<TAB>name: value<TAB>..."), so that a
// helper process can hand what it saw to a test in another process.
std::string requestLine(const RecordedRequest& request);
std::vector<RecordedRequest> requestsFromLines(const std::string& text);

class AcceptLoop;
template <class Item>
class Recorder;

class LoopbackServer {
 public:
  using Handler = std::function<HttpReply(const RecordedRequest&)>;

  explicit LoopbackServer(Handler handler, const std::string& address = "127.0.0.1", unsigned short port = 0);
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  unsigned short port() const;
  std::string url(const std::string& path = "/") const;
  std::vector<RecordedRequest> requests() const;
  // Stops listening and ends every connection.
  void stop();

 private:
  Handler handler_;
  std::string address_;
  std::unique_ptr<Recorder<RecordedRequest>> requests_;
  std::unique_ptr<AcceptLoop> loop_;
};

}  // namespace kestrimora::testing
