#include "site/last_visited.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "base/files.h"
#include "base/paths.h"
#include "site/site_url.h"
#include "support/temp_dir.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class LastVisited : public ::testing::Test {
 protected:
  LastVisited() : env_("LOCALAPPDATA", root_.path()) { createPrivateDirectories(joinPath(root_.path(), "Kestrimora")); }
  std::string file() const { return lastURLFile(); }
  void store(const std::string& content) { ASSERT_TRUE(writeOwnerOnlyFile(file(), content)); }

  TempDir root_;
  ScopedEnv env_;
};

TEST_F(LastVisited, FileLivesInTheDataFolder) {
  EXPECT_EQ(file(), joinPath(joinPath(root_.path(), "Kestrimora"), "last-visited-url.txt"));
}

TEST_F(LastVisited, ReadingFallsBackToTheBuiltInAddress) {
  EXPECT_EQ(lastURL(), defaultSiteURL()) << "no file";
  struct Case {
    const char* content;
    const char* expected;  // null: the built-in address
  };
  const Case cases[] = {
      {"  https://site.example/p?q=1 \r\n", "https://site.example/p?q=1"},
      {"HTTPS://site.example/", "HTTPS://site.example/"},
      {"https://a.example/\nhttps://b.example/\n", nullptr},
      {"\xef\xbb\xbfhttps://site.example/\n", nullptr},
      {"", nullptr},
      {"chrome://newtab/\n", nullptr},
      {"file:///C:/page.html\n", nullptr},
      {"https://localhost/\n", nullptr},
  };
  for (const Case& c : cases) {
    store(c.content);
    EXPECT_EQ(lastURL(), c.expected ? c.expected : defaultSiteURL()) << c.content;
  }
  EXPECT_EQ(readWholeFile(file()), "https://localhost/\n") << "reading never repairs the file";
}

TEST_F(LastVisited, StoringWritesTheAddressAndALineFeedOnlyWhenChanged) {
  saveLastURL("https://site.example/a");
  EXPECT_EQ(readWholeFile(file()), "https://site.example/a\n");
  EXPECT_EQ(lastURL(), "https://site.example/a");

  // An unchanged address (the stored text trimmed) is not rewritten.
  store("  https://site.example/a\r\n");
  const auto before = std::filesystem::last_write_time(pathFromUtf8(file()));
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  saveLastURL("https://site.example/a");
  EXPECT_EQ(std::filesystem::last_write_time(pathFromUtf8(file())), before);
  EXPECT_EQ(readWholeFile(file()), "  https://site.example/a\r\n");

  for (const char* invalid : {"chrome://settings/", "https://127.0.0.1:1/intro", "not an address"}) {
    saveLastURL(invalid);
    EXPECT_EQ(readWholeFile(file()), "  https://site.example/a\r\n") << invalid;
  }

  saveLastURL("https://site.example/b?x=%D8%B3");
  EXPECT_EQ(readWholeFile(file()), "https://site.example/b?x=%D8%B3\n");
  EXPECT_FALSE(std::filesystem::exists(pathFromUtf8(file() + ".tmp")));
}

TEST_F(LastVisited, AFailedTemporaryWriteKeepsTheOldAddress) {
  saveLastURL("https://site.example/old");
  // A folder in the temporary file's place makes its write fail.
  ASSERT_TRUE(createPrivateDirectories(file() + ".tmp"));
  saveLastURL("https://site.example/new");
  EXPECT_EQ(readWholeFile(file()), "https://site.example/old\n");
}

// One byte over the rule's cap, and well within the file's read limit: the
// rule is what refuses it.
TEST_F(LastVisited, ATooLongAddressIsNeitherReadNorStored) {
  const std::string prefix = "https://site.example/";
  const std::string tooLong = prefix + std::string(kMaxSiteURLLength + 1 - prefix.size(), 'a');
  store(tooLong + "\n");
  EXPECT_EQ(lastURL(), defaultSiteURL());
  saveLastURL(tooLong);
  EXPECT_EQ(readWholeFile(file()), tooLong + "\n") << "the stored file is left alone";
}

// Padding around an address within the cap is not stored: the file would
// otherwise outgrow what is read back, and be rewritten on every poll.
TEST_F(LastVisited, TheTrimmedAddressIsStored) {
  const std::string longest = "https://site.example/" + std::string(kMaxSiteURLLength - 21, 'a');
  const std::string padding(kMaxSiteURLLength, ' ');
  saveLastURL(padding + longest + padding);
  EXPECT_EQ(readWholeFile(file()), longest + "\n");
  EXPECT_EQ(lastURL(), longest);
}

}  // namespace
}  // namespace kestrimora
