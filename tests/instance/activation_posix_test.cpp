// The Linux instance lock and activation socket.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include "base/files.h"
#include "base/paths.h"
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

// A runtime folder that another account made (or that others can write to) is
// never used: the lock goes to the data folder, and a lock held in that folder
// keeps no start from running. One that is missing is made, owner-only.
TEST(Activation, OnlyTheUsersOwnRuntimeFolderHoldsTheLock) {
  TempDir root, data;
  ScopedEnv local("LOCALAPPDATA", data.path());
  struct Case {
    const char* name;
    unsigned owner;
    std::filesystem::perms mode;
    bool used;
  };
  const auto all = std::filesystem::perms::all;
  const auto mine = std::filesystem::perms::owner_all;
  const Case cases[] = {
      {"another account's, writable by all", 65534, all, false},
      {"another account's, private to it", 65534, mine, false},
      {"the user's, writable by its group", ::geteuid(), mine | std::filesystem::perms::group_write, false},
      {"the user's own", ::geteuid(), mine, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string runtime = root.file(std::string("run-") + std::to_string(&c - cases));
    ASSERT_TRUE(createPrivateDirectories(runtime));
    std::filesystem::permissions(runtime, c.mode);
    ASSERT_EQ(::chown(runtime.c_str(), c.owner, c.owner), 0);
    // What the other account left there: its lock, held.
    const int held = ::open((runtime + "/kestrimora.lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
    ASSERT_GE(held, 0);
    ASSERT_EQ(::flock(held, LOCK_EX | LOCK_NB), 0);
    ScopedEnv env("XDG_RUNTIME_DIR", runtime);
    InstanceLock lock = onlyOne();
    EXPECT_EQ(lock.proceed(), !c.used) << "held there by another process";
    EXPECT_EQ(std::filesystem::exists(joinPath(data.file("Kestrimora"), "kestrimora.lock")), !c.used);
    lock.release();
    ::close(held);
    removeFile(joinPath(data.file("Kestrimora"), "kestrimora.lock"));
  }
  const std::string missing = root.file("made/here");
  ScopedEnv env("XDG_RUNTIME_DIR", missing);
  EXPECT_TRUE(onlyOne().proceed());
  EXPECT_TRUE(privateFolder(missing));
  EXPECT_TRUE(std::filesystem::exists(joinPath(missing, "kestrimora.lock")));
}

}  // namespace
}  // namespace kestrimora
