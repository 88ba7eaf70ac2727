#include <windows.h>

#include <algorithm>
#include <thread>

#include "base/child_pipes.h"
#include "base/owned_win.h"

namespace kestrimora {
namespace {

// Anonymous pipes have no overlapped reads, so a read with a wait looks at
// what is there in short slices.
constexpr std::chrono::milliseconds kReadSlice{10};

class WindowsPipeDuplex final : public PipeDuplex {
 public:
  WindowsPipeDuplex(OwnedHandle readEnd, OwnedHandle writeEnd)
      : read_(std::move(readEnd)), write_(std::move(writeEnd)) {}

  intptr_t readEnd() const override { return reinterpret_cast<intptr_t>(read_.get()); }
  intptr_t writeEnd() const override { return reinterpret_cast<intptr_t>(write_.get()); }

  PipeWrite write(std::string_view& bytes) override {
    // The launcher's end does not wait: a full pipe takes part of the bytes, or none.
    while (!bytes.empty()) {
      DWORD written = 0;
      if (!WriteFile(write_.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr))
        return PipeWrite::Closed;
      if (written == 0) return PipeWrite::Full;
      bytes.remove_prefix(written);
    }
    return PipeWrite::Written;
  }

  PipeRead read(char* buffer, size_t capacity, size_t& got, std::chrono::milliseconds wait) override {
    got = 0;
    const auto deadline = std::chrono::steady_clock::now() + wait;
    for (;;) {
      DWORD available = 0;
      if (!PeekNamedPipe(read_.get(), nullptr, 0, nullptr, &available, nullptr)) return PipeRead::Closed;
      if (available > 0) {
        DWORD n = 0;
        const DWORD wanted = static_cast<DWORD>(std::min<size_t>(capacity, available));
        if (!ReadFile(read_.get(), buffer, wanted, &n, nullptr)) return PipeRead::Closed;
        got = n;
        return PipeRead::Data;
      }
      if (std::chrono::steady_clock::now() >= deadline) return PipeRead::Nothing;
      std::this_thread::sleep_for(kReadSlice);
    }
  }

 private:
  OwnedHandle read_, write_;
};

// A pipe with both ends inheritable; the launcher's end is made private below.
bool makePipe(OwnedHandle& readEnd, OwnedHandle& writeEnd) {
  SECURITY_ATTRIBUTES inheritable{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE ends[2] = {nullptr, nullptr};
  if (!CreatePipe(&ends[0], &ends[1], &inheritable, 0)) return false;
  readEnd.reset(ends[0]);
  writeEnd.reset(ends[1]);
  return true;
}

bool keepPrivate(const OwnedHandle& handle) { return SetHandleInformation(handle.get(), HANDLE_FLAG_INHERIT, 0); }

}  // namespace

std::unique_ptr<PipeDuplex> PipeDuplex::adopt(intptr_t readEnd, intptr_t writeEnd) {
  return std::make_unique<WindowsPipeDuplex>(OwnedHandle(reinterpret_cast<HANDLE>(readEnd)),
                                             OwnedHandle(reinterpret_cast<HANDLE>(writeEnd)));
}

std::optional<ChildPipes> ChildPipes::create() {
  OwnedHandle childInput, toChild, fromChild, childOutput;
  if (!makePipe(childInput, toChild) || !makePipe(fromChild, childOutput)) return std::nullopt;
  if (!keepPrivate(toChild) || !keepPrivate(fromChild)) return std::nullopt;
  // A write to a browser that stops reading would wait for room; without
  // waiting it fails instead.
  DWORD mode = PIPE_READMODE_BYTE | PIPE_NOWAIT;
  SetNamedPipeHandleState(toChild.get(), &mode, nullptr, nullptr);
  ChildPipes pipes;
  pipes.launcher = std::make_unique<WindowsPipeDuplex>(std::move(fromChild), std::move(toChild));
  pipes.child = std::make_unique<WindowsPipeDuplex>(std::move(childInput), std::move(childOutput));
  return pipes;
}

}  // namespace kestrimora
