// The door that gave the last online start its target: only a mirror of the
// current list counts, the gateway winning forgets it.
#include "site/remembered_door.h"

#include <gtest/gtest.h>

#include "base/files.h"
#include "base/paths.h"
#include "services/data_folder.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

class RememberedDoor : public ::testing::Test {
 protected:
  // Runs after root_ and env_ are initialised, so appDataDir() is called with LOCALAPPDATA already
  // pointing at the temporary folder.
  RememberedDoor() { createPrivateDirectories(appDataDir()); }
  std::string record() const { return appDataFile("gateway-door.txt"); }

  // Must stay declared before env_, whose initialiser takes root_.path().
  TempDir root_;
  ScopedEnv env_{"LOCALAPPDATA", root_.path()};
};

TEST_F(RememberedDoor, OnlyAMirrorOfTheCurrentListCounts) {
  std::vector<std::string> listed;
  // Nine mirrors, m0 to m8. The list has to be longer than the number of mirrors asked, or the m8
  // case below would find its record accepted.
  for (int i = 0; i < 9; ++i) listed.push_back("https://m" + std::to_string(i) + ".example/open");
  const struct {
    const char* name;
    std::optional<std::string> stored;  // nothing: no record
    std::optional<std::string> remembered;
  } cases[] = {
      {"a listed mirror", "https://m2.example/open\n", "https://m2.example/open"},
      {"with white space", "  https://m0.example/open \r\n", "https://m0.example/open"},
      {"no record", std::nullopt, std::nullopt},
      {"a mirror no longer listed", "https://gone.example/open\n", std::nullopt},
      {"one listed past the mirrors asked", "https://m8.example/open\n", std::nullopt},
      {"two lines", "https://m1.example/open\nhttps://m2.example/open\n", std::nullopt},
      {"empty", "", std::nullopt},
  };
  for (const auto& c : cases) {
    // Without this, the "no record" case would read what the case before it wrote.
    removeFile(record());
    if (c.stored) {
      ASSERT_TRUE(writeOwnerOnlyFile(record(), *c.stored));
    }
    EXPECT_EQ(rememberedDoor(listed), c.remembered) << c.name;
  }
}

TEST_F(RememberedDoor, AWinningMirrorIsRememberedAndTheGatewayForgetsIt) {
  rememberDoor("https://m.example/open", false);
  // The file holds the address with a line end; rememberedDoor gives it back without one, as the
  // check after next shows.
  EXPECT_EQ(readWholeFile(record()), "https://m.example/open\n");
  rememberDoor(std::nullopt, false);  // nothing won: the record stands
  EXPECT_EQ(rememberedDoor({"https://m.example/open"}), "https://m.example/open");
  rememberDoor(std::nullopt, true);
  // Checks the file itself, because an empty record would also make rememberedDoor return nothing.
  EXPECT_EQ(pathKind(record()), PathKind::Missing);
}

}  // namespace
}  // namespace kestrimora
