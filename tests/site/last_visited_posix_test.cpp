// The stored files against what an unlucky or hostile user may put in their
// place: folders, FIFOs, links and huge files.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <utility>

#include "base/files.h"
#include "base/paths.h"
#include "site/last_visited.h"
#include "site/site_url.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class OddStoredFiles : public ::testing::Test {
 protected:
  OddStoredFiles() : env_("LOCALAPPDATA", root_.path()) {
    createPrivateDirectories(joinPath(root_.path(), "Kestrimora"));
  }
  static std::string file() { return lastURLFile(); }

  TempDir root_;
  ScopedEnv env_;
};

// Whatever stands in the file's place, reading gives the built-in address at
// once and storing never writes through it.
TEST_F(OddStoredFiles, OddThingsInThePlaceOfTheFile) {
  const auto promptly = [](const auto& step) {
    const auto begin = std::chrono::steady_clock::now();
    step();
    return std::chrono::steady_clock::now() - begin < std::chrono::seconds(5);
  };
  std::filesystem::create_directory(file());
  EXPECT_TRUE(promptly([] { EXPECT_EQ(lastURL(), defaultSiteURL()) << "a folder"; }));
  std::filesystem::remove(file());

  ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0);
  EXPECT_TRUE(promptly([] { EXPECT_EQ(lastURL(), defaultSiteURL()) << "a FIFO"; }));
  std::filesystem::remove(file());

  std::filesystem::create_symlink("/dev/zero", file());
  EXPECT_TRUE(promptly([] { EXPECT_EQ(lastURL(), defaultSiteURL()) << "a link to /dev/zero"; }));
  std::filesystem::remove(file());

  {
    std::ofstream big(file(), std::ios::binary);
    big.seekp(300 << 20);
    big.put('\n');  // a sparse 300 MB file
  }
  EXPECT_TRUE(promptly([] { EXPECT_EQ(lastURL(), defaultSiteURL()) << "a 300 MB file"; }));
  std::filesystem::remove(file());

  // A link planted in place of the temporary sibling is replaced, not written through.
  TempDir elsewhere;
  const std::string victim = elsewhere.file("victim");
  ASSERT_TRUE(writeOwnerOnlyFile(victim, "untouched"));
  std::filesystem::create_symlink(victim, file() + ".tmp");
  saveLastURL("https://site.example/a");
  EXPECT_EQ(readWholeFile(victim), "untouched");
  EXPECT_EQ(readWholeFile(file()), "https://site.example/a\n");
}

// The watcher's reader, kept from poll to poll, meets each of those things at
// once and stores again once a file can be.
TEST_F(OddStoredFiles, AReaderKeptFromPollToPollMeetsOddThingsAtOnce) {
  RepeatedFileRead stored = storedLastURL();
  saveLastURL("https://site.example/a", stored);
  const std::pair<const char*, std::function<void()>> oddThings[] = {
      {"a folder", [] { std::filesystem::create_directory(file()); }},
      {"a FIFO", [] { ASSERT_EQ(::mkfifo(file().c_str(), 0600), 0); }},
      {"a link to /dev/zero", [] { std::filesystem::create_symlink("/dev/zero", file()); }},
      {"a 300 MB file",
       [] {
         std::ofstream(file()).close();
         std::filesystem::resize_file(file(), 300 << 20);
       }},
  };
  for (const auto& [name, plant] : oddThings) {
    std::filesystem::remove(file());
    plant();
    const auto begin = std::chrono::steady_clock::now();
    EXPECT_EQ(stored.read(), std::nullopt) << name;
    EXPECT_LT(std::chrono::steady_clock::now() - begin, std::chrono::seconds(5)) << name;
    std::filesystem::remove(file());
    ASSERT_TRUE(replaceFile(file(), "https://site.example/a\n"));
  }
  saveLastURL("https://site.example/b", stored);
  EXPECT_EQ(readWholeFile(file()), "https://site.example/b\n");
}

}  // namespace
}  // namespace kestrimora
