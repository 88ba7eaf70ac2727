// A process's parent from /proc, and the family found by walking up from it.
#include <gtest/gtest.h>
#include <unistd.h>

#include "base/files.h"
#include "instance/app_window.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;

TEST(ProcessParent, WalkingUpFindsTheDescendantsOfTheRoot) {
  EXPECT_EQ(systemParentOf(static_cast<uint32_t>(getpid())), static_cast<uint32_t>(getppid()));
  EXPECT_EQ(systemParentOf(999999999), std::nullopt) << "no such process";
  // A shell whose child shell starts a sleep and names it.
  testing::TempDir dir;
  const std::string named = dir.file("grandchild");
  testing::ChildProcess tree({"sh", "-c", "sh -c 'sleep 30 & echo $! > " + named + "; wait' & wait"});
  ASSERT_TRUE(tree.started());
  ASSERT_TRUE(testing::eventually([&] { return readWholeFile(named).value_or("").ends_with("\n"); }, 10s));
  const auto grandchild = static_cast<uint32_t>(std::stoul(*readWholeFile(named)));
  const auto root = static_cast<uint32_t>(tree.pid());
  EXPECT_TRUE(inProcessFamily(root, grandchild, systemParentOf));
  EXPECT_FALSE(inProcessFamily(grandchild, root, systemParentOf));
  EXPECT_FALSE(inProcessFamily(root, static_cast<uint32_t>(getpid()), systemParentOf));
}

}  // namespace
}  // namespace kestrimora
