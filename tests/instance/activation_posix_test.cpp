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

// With the running launcher's queue full, neither a hand-over nor the launcher's
// own wake-up may wait for room: the clean-up that wakes the listener would
// otherwise never end.
TEST(Activation, NeitherRequestsNorWakeUpsBlockOnAFullQueue) {
  TempDir runtime, data;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  ScopedEnv local("LOCALAPPDATA", data.path());
  const auto channel = createActivationChannel();
  ASSERT_TRUE(channel);
  const auto begin = std::chrono::steady_clock::now();
  for (int i = 0; i < 64; ++i) requestActivation();  // nobody accepts
  for (int i = 0; i < 64; ++i) channel->wake();
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
  EXPECT_TRUE(channel->waitForRequest(100ms)) << "the queued requests are still there";
}

TEST(Activation, AWakeUpEndsTheWaitWithoutARequest) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const auto channel = createActivationChannel();
  ASSERT_TRUE(channel);
  channel->wake();
  const auto begin = std::chrono::steady_clock::now();
  EXPECT_FALSE(channel->waitForRequest(5s));
  EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s);
}

// Without a runtime folder the lock and the socket sit in the data folder; a
// hand-over to a running launcher must not create that folder.
TEST(Activation, AHandOverCreatesNothing) {
  TempDir root;
  ScopedEnv runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnv data("LOCALAPPDATA", root.path());
  requestActivation();
  EXPECT_FALSE(std::filesystem::exists(root.file("Kestrimora")));

  InstanceLock first = onlyOne();  // the first launcher makes its folder
  EXPECT_TRUE(first.proceed());
  EXPECT_TRUE(std::filesystem::is_directory(root.file("Kestrimora")));
  EXPECT_FALSE(onlyOne().proceed()) << "the lock is held";
  first.release();
  EXPECT_TRUE(onlyOne().proceed()) << "and taken afresh once released";
}

}  // namespace
}  // namespace kestrimora
