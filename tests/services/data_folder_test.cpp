/*
 * Asks appDataDir for the data folder's path and createAppDataDir to make and accept that folder,
 * after ScopedEnv has set the environment. LOCALAPPDATA is the base on both platforms; when it is
 * empty, Windows falls back to the temporary folder, and other systems to XDG_DATA_HOME, then to
 * .local/share under HOME. createAppDataDir gives the path of a folder it accepts and nothing for
 * one it refuses.
 */
#include "services/data_folder.h"

#include <gtest/gtest.h>

#include <filesystem>
#ifndef _WIN32
#include <unistd.h>
#endif

#include "base/files.h"
#include "base/paths.h"
#include "services/launcher_log.h"
#include "support/temp_dir.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using testing::ScopedEnv;
using testing::TempDir;

TEST(DataFolder, IsCreatedWithParentsUnderLocalAppData) {
  TempDir root;
  const std::string base = joinPath(root.path(), "a/b");
  ScopedEnv env("LOCALAPPDATA", base);
  EXPECT_EQ(appDataDir(), joinPath(base, "Kestrimora"));
  const auto dir = createAppDataDir();
  ASSERT_TRUE(dir);
  EXPECT_EQ(*dir, joinPath(base, "Kestrimora"));
  EXPECT_TRUE(std::filesystem::is_directory(pathFromUtf8(*dir)));
  EXPECT_TRUE(createAppDataDir()) << "an existing folder is fine";
#ifndef _WIN32
  // Masking with perms::all keeps just the nine access bits, so a set-group bit inherited from the
  // parent does not matter; those nine must be exactly 0700.
  const auto perms = std::filesystem::status(pathFromUtf8(*dir)).permissions();
  EXPECT_EQ(perms & std::filesystem::perms::all, std::filesystem::perms::owner_all);
#endif
}

TEST(DataFolder, AFileInItsPlaceFails) {
  TempDir root;
  ScopedEnv env("LOCALAPPDATA", root.path());
  ASSERT_TRUE(writeOwnerOnlyFile(root.file("Kestrimora"), "not a folder"));
  EXPECT_FALSE(createAppDataDir());
}

TEST(DataFolder, PersianLettersInThePathWork) {
  TempDir root("-کاربر");
  ScopedEnv env("LOCALAPPDATA", joinPath(root.path(), "داده"));
  const auto dir = createAppDataDir();
  ASSERT_TRUE(dir);
  EXPECT_NE(dir->find("داده"), std::string::npos);
  LauncherLog log;
  ASSERT_TRUE(log.open(*dir));
  log.startTarget(false, "https://site.example/سلام");
  log.close();
  EXPECT_EQ(readWholeFile(appDataFile("launcher.log")),
            "start v11, initial_network_connected=false, startup_target=https://site.example/سلام\n");
  // The path class itself reads the u8 literal as UTF-8, so this part of the name is confirmed
  // without pathFromUtf8.
  EXPECT_TRUE(std::filesystem::exists(pathFromUtf8(root.path()) / u8"داده" / "Kestrimora"));
}

#ifdef _WIN32
TEST(DataFolder, EmptyLocalAppDataFallsBackToTheTemporaryFolder) {
  ScopedEnv env("LOCALAPPDATA", std::string());
  std::error_code ec;
  EXPECT_EQ(appDataDir(), joinPath(utf8FromPath(std::filesystem::temp_directory_path(ec)), "Kestrimora"));
}
#else
// A relative base, or a folder that is not the user's own, is no data folder:
// the start ends at the data folder's box instead of storing anything there.
TEST(DataFolder, OnlyTheUsersOwnAbsoluteFolderIsTaken) {
  {
    ScopedEnv local("LOCALAPPDATA", std::string());
    ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
    ScopedEnv home("HOME", std::nullopt);
    EXPECT_FALSE(createAppDataDir()) << "no HOME: " << appDataDir();
    ScopedEnv relative("LOCALAPPDATA", "data");
    EXPECT_FALSE(createAppDataDir());
  }
  TempDir root;
  ScopedEnv local("LOCALAPPDATA", root.path());
  const std::string dir = root.file("Kestrimora");
  ASSERT_TRUE(createPrivateDirectories(dir));
  // permissions() replaces the mode by default, which makes it 0702: one write bit for others is
  // enough for a refusal.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all | std::filesystem::perms::others_write);
  EXPECT_FALSE(createAppDataDir()) << "writable by others";
  // Back to 0700, so that the next refusal can come from the owner alone.
  std::filesystem::permissions(dir, std::filesystem::perms::owner_all);
  // Giving a folder to another account takes root's privilege; without it the test stops here.
  ASSERT_EQ(::chown(dir.c_str(), 65534, 65534), 0);
  EXPECT_FALSE(createAppDataDir()) << "another account's";
  // With owner and mode restored the same folder is accepted again, so an earlier refusal does not
  // stick.
  ASSERT_EQ(::chown(dir.c_str(), ::geteuid(), ::getegid()), 0);
  EXPECT_EQ(createAppDataDir(), dir);
}

TEST(DataFolder, WithoutLocalAppDataTheXdgDataHomeIsUsed) {
  ScopedEnv env("LOCALAPPDATA", std::string());
  {
    // The trailing slash must not be doubled when the folder's name is joined on.
    ScopedEnv xdg("XDG_DATA_HOME", "/home/u/data/");
    EXPECT_EQ(appDataDir(), "/home/u/data/Kestrimora");
  }
  ScopedEnv xdg("XDG_DATA_HOME", std::nullopt);
  ScopedEnv home("HOME", "/home/u");
  EXPECT_EQ(appDataDir(), "/home/u/.local/share/Kestrimora");
}
#endif

}  // namespace
}  // namespace kestrimora
