// Which program files may be run: only what this user or root put in a folder
// that no other account can write to, checked on the file that then runs.
#include "base/trusted_program.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <functional>

#include "base/files.h"
#include "base/spawn.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

// Each case builds one file system state in a fresh folder and then asks openTrustedProgram for
// the file named helper in it. A refusal is checked by a part of its error text, an acceptance by
// running the file.
TEST(TrustedProgram, OnlyAProgramNoOtherAccountCouldHavePlacedIsOpened) {
  struct Case {
    const char* name;
    std::function<void(const std::string& folder, const std::string& program)> make;
    const char* refusal;  // nullptr: opened
  };
  // chmod sets 0755 whatever the umask, so the script can be executed and only its owner can write
  // to it. Exit status 7 marks this script in the check at the end.
  const auto script = [](const std::string& path) {
    ASSERT_TRUE(writeOwnerOnlyFile(path, "#!/bin/sh\nexit 7\n"));
    ASSERT_EQ(::chmod(path.c_str(), 0755), 0);
  };
  const Case cases[] = {
      {"the user's own", [&](const std::string&, const std::string& program) { script(program); }, nullptr},
      {"in a folder others can write to",
       [&](const std::string& folder, const std::string& program) {
         script(program);
         // The sticky bit in 01777 keeps others from renaming the user's file, yet the folder is
         // refused all the same.
         ASSERT_EQ(::chmod(folder.c_str(), 01777), 0);
       },
       "writable by group or others"},
      {"writable by its group",
       [&](const std::string&, const std::string& program) {
         script(program);
         ASSERT_EQ(::chmod(program.c_str(), 0775), 0);
       },
       "writable by group or others"},
      {"another account's",
       [&](const std::string&, const std::string& program) {
         script(program);
         // Giving a file away needs root; without it this assertion fails the case.
         ASSERT_EQ(::chown(program.c_str(), 65534, 65534), 0);
       },
       "owned by another account"},
      {"a link to the user's own",
       [&](const std::string& folder, const std::string& program) {
         script(folder + "/real");
         // The link's target would be opened under its own name. The refusal is the text of ELOOP,
         // which open gives for a link under O_NOFOLLOW.
         ASSERT_EQ(::symlink((folder + "/real").c_str(), program.c_str()), 0);
       },
       "Too many levels of symbolic links"},
      {"a FIFO", [](const std::string&, const std::string& program) { ASSERT_EQ(::mkfifo(program.c_str(), 0700), 0); },
       "not a regular file"},
      {"missing", [](const std::string&, const std::string&) {}, "No such file or directory"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    testing::TempDir dir;
    const std::string program = dir.file("helper");
    // A fatal assertion inside make leaves only the lambda, so the checks below still run.
    c.make(dir.path(), program);
    auto opened = openTrustedProgram(program);
    if (!c.refusal) {
      ASSERT_TRUE(opened) << opened.error();
      // What runs is the file on the descriptor, whatever the path names by then.
      ASSERT_TRUE(writeOwnerOnlyFile(dir.file("other"), "#!/bin/sh\nexit 9\n"));
      // Puts a script that exits with 9 under the same path after the opening, so status 7 can
      // only come from the file behind the descriptor.
      ASSERT_EQ(::rename(dir.file("other").c_str(), program.c_str()), 0);
      const auto child = spawnProcess(program, {}, {.executable = opened.value().get()});
      ASSERT_TRUE(child) << child.error();
      const int status = waitForChild(child.value());
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 7) << status;
    } else {
      ASSERT_FALSE(opened);
      EXPECT_NE(opened.error().find(c.refusal), std::string::npos) << opened.error();
    }
  }
}

}  // namespace
}  // namespace kestrimora
