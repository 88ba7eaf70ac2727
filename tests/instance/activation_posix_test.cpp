// The Linux instance lock and activation socket.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include "instance/activation.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

// With the listener's queue full, waking it must not wait for room: the
// clean-up that wakes it would otherwise never end.
TEST(Activation, WakingNeverBlocksOnAFullQueue) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const uintptr_t event = createActivationEvent();
  ASSERT_NE(event, 0u);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) wakeActivationListener(event);  // nobody accepts
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_TRUE(waitForActivationRequest(event, 100ms)) << "the queued wake-ups are still there";
  closeActivationEvent(event);
}

// Without a runtime folder the lock and the socket sit in the data folder; a
// hand-over to a running launcher must not create that folder.
TEST(Activation, AHandOverCreatesNothing) {
  TempDir root;
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv data("LOCALAPPDATA", root.path());
  requestActivation();
  EXPECT_FALSE(std::filesystem::exists(root.file("Kestrimora")));

  const InstanceLock first = onlyOne();  // the first launcher makes its folder
  EXPECT_TRUE(first.proceed);
  EXPECT_TRUE(std::filesystem::is_directory(root.file("Kestrimora")));
  first.release();
}

}  // namespace
}  // namespace kestrimora
