// Files that another program planted where the launcher keeps its own: the log
// and the instance lock are never opened through a link, never wait on a FIFO,
// and a lock that cannot be had is never run without.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <vector>

#include "base/files.h"
#include "instance/activation.h"
#include "services/data_folder.h"
#include "services/launcher_log.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ScopedEnv;
using testing::TempDir;

struct Plant {
  const char* name;
  std::function<void(const std::string& path, const std::string& elsewhere)> make;
};

const Plant kPlants[] = {
    {"FIFO", [](const std::string& path, const std::string&) { ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0); }},
    {"link", [](const std::string& path,
                const std::string& elsewhere) { ASSERT_EQ(::symlink(elsewhere.c_str(), path.c_str()), 0); }},
    {"folder", [](const std::string& path, const std::string&) { ASSERT_TRUE(createPrivateDirectory(path)); }},
};

TEST(PlantedFiles, TheLogIsNotOpenedThroughThem) {
  for (const Plant& plant : kPlants) {
    SCOPED_TRACE(plant.name);
    TempDir dir, other;
    const std::string elsewhere = other.file("victim");
    ASSERT_TRUE(writeOwnerOnlyFile(elsewhere, "kept\n"));
    plant.make(dir.file("launcher.log"), elsewhere);
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_FALSE(LauncherLog().open(dir.path()));
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "never held up";
    EXPECT_EQ(readWholeFile(elsewhere), "kept\n");
  }
}

TEST(PlantedFiles, TheLockIsNeverRunWithout) {
  for (const Plant& plant : kPlants) {
    SCOPED_TRACE(plant.name);
    TempDir runtime, data, other;
    ScopedEnv runtimeEnv("XDG_RUNTIME_DIR", runtime.path());
    ScopedEnv dataEnv("LOCALAPPDATA", data.path());
    const std::string elsewhere = other.file("created-by-the-lock");
    plant.make(runtime.file("kestrimora.lock"), elsewhere);
    const auto begin = std::chrono::steady_clock::now();
    InstanceLock lock = onlyOne();
    EXPECT_FALSE(lock.proceed()) << "refused as a second copy is";
    EXPECT_LT(std::chrono::steady_clock::now() - begin, 2s) << "never held up";
    EXPECT_FALSE(std::filesystem::exists(elsewhere)) << "no file made through the link";
  }
}

// A link planted at the data folder's path is no data folder, even when it
// leads to a private folder of this user's: the log, last page and profile
// never go where another account pointed.
TEST(PlantedFiles, TheDataFolderIsNotTakenThroughALink) {
  TempDir base, other;
  ScopedEnv dataEnv("LOCALAPPDATA", base.path());
  ASSERT_EQ(::symlink(other.path().c_str(), base.file("Kestrimora").c_str()), 0);
  EXPECT_FALSE(createAppDataDir());
  EXPECT_TRUE(std::filesystem::is_empty(other.path()));
}

// Out of descriptors, a pending second start cannot be taken; the listener
// must not turn that into a busy loop.
TEST(PlantedFiles, APendingRequestOutOfDescriptorsDoesNotSpinTheListener) {
  TempDir runtime;
  ScopedEnv env("XDG_RUNTIME_DIR", runtime.path());
  const auto channel = createActivationChannel();
  ASSERT_TRUE(channel);
  requestActivation();
  // Every descriptor the process may have is taken, under a lowered limit.
  rlimit original{};
  ASSERT_EQ(::getrlimit(RLIMIT_NOFILE, &original), 0);
  rlimit lowered = original;
  lowered.rlim_cur = static_cast<rlim_t>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"), {})) + 16;
  ASSERT_EQ(::setrlimit(RLIMIT_NOFILE, &lowered), 0);
  std::vector<int> taken;
  for (int fd; (fd = ::dup(STDERR_FILENO)) >= 0;) taken.push_back(fd);
  int waits = 0;
  const auto end = std::chrono::steady_clock::now() + 1s;
  while (std::chrono::steady_clock::now() < end && waits < 1000) {
    channel->waitForRequest(1s);
    ++waits;
  }
  for (int fd : taken) ::close(fd);
  ::setrlimit(RLIMIT_NOFILE, &original);
  EXPECT_LT(waits, 20) << "each failed take pauses instead of spinning";
  EXPECT_TRUE(channel->waitForRequest(1s)) << "and the request is taken once descriptors are back";
}

}  // namespace
}  // namespace kestrimora
