/*
 * Checks that IsIconic, here an object that finds its procedure on first use, does a single lookup
 * for several threads, and that the event functions behave as Windows defines them.
 */
#include "base/win32_procs.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <thread>
#include <vector>

namespace kestrimora::win32 {
namespace {

TEST(Win32Procs, ConcurrentFirstUsesShareOneLookup) {
  // IsIconic is used nowhere else in this binary's tests before this point.
  std::vector<std::thread> threads;
  // Eight threads compete for the first call; a lookup made by each would leave the count below
  // above 1.
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { EXPECT_EQ(IsIconic(nullptr), FALSE); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(IsIconic.lookups(), 1);
  EXPECT_EQ(reinterpret_cast<void*>(IsIconic.address()),
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "IsIconic")));
}

TEST(Win32Procs, KernelProceduresWorkThroughTheTable) {
  const HANDLE event = CreateEventW(nullptr, FALSE, FALSE, nullptr);
  ASSERT_NE(event, nullptr);
  EXPECT_TRUE(SetEvent(event));
  EXPECT_EQ(WaitForSingleObject(event, 0), WAIT_OBJECT_0);
  // The first wait used up the signal, since the second argument of CreateEventW is FALSE, so this
  // one times out at once.
  EXPECT_EQ(WaitForSingleObject(event, 0), static_cast<DWORD>(WAIT_TIMEOUT)) << "auto-reset";
  EXPECT_TRUE(CloseHandle(event));
}

}  // namespace
}  // namespace kestrimora::win32
