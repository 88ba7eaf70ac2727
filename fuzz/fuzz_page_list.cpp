// Whatever a browser sends on its debugging pipe, the connection and the target
// list decoder take it without harm.
#include <algorithm>
#include <string>

#include "site/devtools_connection.h"
#include "site/page_watcher.h"

namespace {

// The browser's side of the pipe: every command goes nowhere, and the replies
// are the fuzzer's bytes, in uneven pieces.
class ScriptedPipe final : public kestrimora::PipeDuplex {
 public:
  explicit ScriptedPipe(std::string_view bytes) : bytes_(bytes) {}
  intptr_t readEnd() const override { return -1; }
  intptr_t writeEnd() const override { return -1; }
  kestrimora::PipeWrite write(std::string_view& bytes) override {
    bytes = {};
    return kestrimora::PipeWrite::Written;
  }
  kestrimora::PipeRead read(char* buffer, size_t capacity, size_t& got, std::chrono::milliseconds) override {
    if (bytes_.empty()) return kestrimora::PipeRead::Closed;
    got = std::min({capacity, bytes_.size(), size_t{1} + bytes_.size() % 4093});
    std::copy_n(bytes_.data(), got, buffer);
    bytes_.remove_prefix(got);
    return kestrimora::PipeRead::Data;
  }

 private:
  std::string_view bytes_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const unsigned char* data, size_t size) {
  ScriptedPipe pipe(std::string_view(reinterpret_cast<const char*>(data), size));
  kestrimora::DevToolsConnection connection(pipe, 4096);
  const kestrimora::OneShotSignal stop;
  for (int call = 0; call < 3; ++call) {
    const auto reply = connection.call(call == 0 ? "Target.getTargets" : "Target.getTargetInfo",
                                       call == 0 ? nlohmann::json() : nlohmann::json{{"targetId", "app"}},
                                       std::chrono::steady_clock::now() + std::chrono::seconds(1), stop);
    if (reply.outcome != kestrimora::DevToolsConnection::Outcome::Answered) break;
    kestrimora::decodeTargetList(reply.result);
    kestrimora::decodeTargetInfo(reply.result);
  }
  return 0;
}
