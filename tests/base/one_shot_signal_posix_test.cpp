// The signal's descriptor, for waits that watch other descriptors too.
#include <gtest/gtest.h>
#include <poll.h>

#include <thread>

#include "base/one_shot_signal.h"

namespace kestrimora {
namespace {

// poll also counts a descriptor that has only an error or hang-up, so POLLIN is tested by itself.
// A wait of 0 asks without blocking.
bool readable(int descriptor, int waitMs) {
  pollfd watched{descriptor, POLLIN, 0};
  return ::poll(&watched, 1, waitMs) == 1 && (watched.revents & POLLIN) != 0;
}

TEST(OneShotSignal, ItsDescriptorPollsReadableOnceRaisedWhenEverItWasMade) {
  OneShotSignal before;
  const int descriptor = before.pollableDescriptor();
  ASSERT_GE(descriptor, 0);
  EXPECT_EQ(before.pollableDescriptor(), descriptor) << "one descriptor for the signal's life";
  EXPECT_FALSE(readable(descriptor, 0));
  // The raise may come before or during the poll; both must end it. The 5 seconds only bound a
  // failing run.
  std::thread raiser([&] { before.raise(); });
  EXPECT_TRUE(readable(descriptor, 5000)) << "a raise from another thread wakes the poll";
  raiser.join();

  OneShotSignal after;
  after.raise();
  EXPECT_TRUE(readable(after.pollableDescriptor(), 0)) << "made after the raise, readable at once";
}

}  // namespace
}  // namespace kestrimora
