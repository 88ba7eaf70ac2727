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
  for (int i = 0; i < 8; ++i) threads.emplace_back([] { EXPECT_EQ(call(Proc::IsIconic, uintptr_t{0}), 0u); });
  for (auto& t : threads) t.join();
  EXPECT_EQ(lookupCount(Proc::IsIconic), 1);
  EXPECT_EQ(procAddress(Proc::IsIconic),
            reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "IsIconic")));
}

TEST(Win32Procs, KernelProceduresWorkThroughTheTable) {
  const uintptr_t event = call(Proc::CreateEventW, uintptr_t{0}, 0, 0, uintptr_t{0});
  ASSERT_NE(event, 0u);
  EXPECT_NE(call(Proc::SetEvent, event), 0u);
  EXPECT_EQ(call(Proc::WaitForSingleObject, event, 0), WAIT_OBJECT_0);
  EXPECT_EQ(call(Proc::WaitForSingleObject, event, 0), static_cast<uintptr_t>(WAIT_TIMEOUT)) << "auto-reset";
  EXPECT_NE(call(Proc::CloseHandle, event), 0u);
}

}  // namespace
}  // namespace kestrimora::win32
