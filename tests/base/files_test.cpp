// What stands at a path, whether two paths are one file, and making and
// removing folders, against the real file system.
#include <gtest/gtest.h>

#include <cstdio>

#include "base/files.h"
#include "base/paths.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

TEST(Files, KindsOfPath) {
  const testing::TempDir dir("-فایل");
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("file"), "x"));
  EXPECT_EQ(pathKind(dir.path()), PathKind::Folder);
  EXPECT_EQ(pathKind(dir.file("file")), PathKind::File);
  EXPECT_EQ(pathKind(dir.file("missing")), PathKind::Missing);
  EXPECT_EQ(pathKind(joinPath(dir.file("missing"), "below")), PathKind::Missing);
  EXPECT_EQ(pathKind(joinPath(dir.file("file"), "below")), PathKind::Missing);  // a file where a folder should be
}

TEST(Files, SameFileThroughAnotherSpelling) {
  const testing::TempDir dir;
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("a"), "x"));
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("b"), "x"));
  ASSERT_TRUE(createPrivateDirectories(dir.file("sub")));
  EXPECT_TRUE(sameFile(dir.file("a"), dir.file("sub") + "/../a"));
  EXPECT_FALSE(sameFile(dir.file("a"), dir.file("b")));
  EXPECT_FALSE(sameFile(dir.file("a"), dir.file("missing")));
}

TEST(Files, FoldersAreMadeWithTheirParentsAndRemoved) {
  const testing::TempDir dir;
  const std::string deep = joinPath(dir.path(), "one/two/سه");
  EXPECT_TRUE(createPrivateDirectories(deep));
  EXPECT_TRUE(createPrivateDirectories(deep));  // already there
  EXPECT_EQ(pathKind(deep), PathKind::Folder);
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("file"), "x"));
  EXPECT_FALSE(createPrivateDirectories(joinPath(dir.file("file"), "below")));
  EXPECT_FALSE(createPrivateDirectories(""));

  EXPECT_TRUE(removeFile(dir.file("file")));
  EXPECT_FALSE(removeFile(dir.file("file")));
  EXPECT_TRUE(removeFile(deep));  // an empty folder
  EXPECT_EQ(pathKind(deep), PathKind::Missing);
}

// A replacement whose rename fails says so: the file keeps its old content and
// the new one waits in the sibling.
TEST(Files, AReplacementThatCannotBeRenamedFails) {
  const testing::TempDir dir;
  EXPECT_TRUE(replaceFile(dir.file("record"), "one"));
  EXPECT_EQ(readWholeFile(dir.file("record")), "one");
  ASSERT_TRUE(createPrivateDirectories(joinPath(dir.file("held"), "inside")));  // a folder in the file's place
  EXPECT_FALSE(replaceFile(dir.file("held"), "two"));
  EXPECT_EQ(pathKind(dir.file("held")), PathKind::Folder);
  EXPECT_EQ(readWholeFile(dir.file("held.tmp")), "two");
}

// A file read again and again gives, each time, what stands at its path then:
// edited in place, replaced by a rename, removed, grown past the limit, a
// folder, and a file again.
TEST(Files, ARepeatedReadSeesWhatStandsAtThePathEachTime) {
  const testing::TempDir dir;  // ASCII: the in-place edit opens it with fopen
  const std::string path = dir.file("stored");
  const auto overwrite = [&](const char* bytes) {  // in place: the same file
    std::FILE* file = std::fopen(path.c_str(), "r+b");
    ASSERT_NE(file, nullptr);
    std::fputs(bytes, file);
    std::fclose(file);
  };
  RepeatedFileRead reader(path, 8);
  EXPECT_EQ(reader.read(), std::nullopt) << "missing";
  ASSERT_TRUE(replaceFile(path, "first"));
  EXPECT_EQ(reader.read(), "first");
  EXPECT_EQ(reader.read(), "first") << "read again";
  overwrite("FI");
  EXPECT_EQ(reader.read(), "FIrst") << "edited in place";
  ASSERT_TRUE(replaceFile(path, "second"));
  EXPECT_EQ(reader.read(), "second") << "renamed over";
  ASSERT_TRUE(replaceFile(path, ""));
  EXPECT_EQ(reader.read(), "") << "empty";
  overwrite("too long!");
  EXPECT_EQ(reader.read(), std::nullopt) << "grown past the limit";
  ASSERT_TRUE(removeFile(path));
  EXPECT_EQ(reader.read(), std::nullopt) << "removed";
  ASSERT_TRUE(createPrivateDirectory(path));
  EXPECT_EQ(reader.read(), std::nullopt) << "a folder";
  ASSERT_TRUE(removeFile(path));
  ASSERT_TRUE(replaceFile(path, "third"));
  EXPECT_EQ(reader.read(), "third");
}

}  // namespace
}  // namespace kestrimora
