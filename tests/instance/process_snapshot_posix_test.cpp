// Reading only a process's family from /proc finds the same family as the scan
// of every process.
#include <gtest/gtest.h>

#include "instance/app_window.h"
#include "support/child_process.h"
#include "support/eventually.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;

TEST(ProcessSnapshot, TheFamilyWalkMatchesTheFullScan) {
  // A shell with two children, one of which has a child of its own.
  testing::ChildProcess tree({"sh", "-c", "sleep 30 & sh -c 'sleep 30 & wait' & wait"});
  ASSERT_TRUE(tree.started());
  const auto root = static_cast<uint32_t>(tree.pid());
  // The shell, its two children and the grandchild.
  ASSERT_TRUE(testing::eventually([&] { return processFamily(root, systemProcessSnapshot).size() >= 4; }, 10s));
  const std::set<uint32_t> scanned = processFamily(root, systemProcessSnapshot);
  EXPECT_EQ(processFamily(root), scanned);
  const auto walked = systemFamilySnapshot(root);
  ASSERT_TRUE(walked);
  EXPECT_EQ(walked->size(), scanned.size() - 1) << "only the descendants are read";
  EXPECT_EQ(processFamily(999999999), std::set<uint32_t>{999999999}) << "a missing root is alone";
}

}  // namespace
}  // namespace kestrimora
