// A virtual display started in a private network namespace, where it cannot
// see the sockets of the machine's X servers, next to a server that left no
// lock file (as a desktop's Xwayland may): the other server's socket file
// stays as it was, and the virtual display still takes clients.
#include <sched.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "base/owned_fd.h"
#include "support/virtual_display.h"

namespace kestrimora {
namespace {

TEST(HeldDisplay, AVirtualDisplayNeverTakesTheDisplayOfAnotherServer) {
  ASSERT_EQ(unshare(CLONE_NEWNET), 0) << "a private network namespace needs root";
  ASSERT_EQ(std::system("ip link set lo up"), 0);
  // The display that Xvfb would choose first: the lowest without a lock file.
  int display = 0;
  struct stat info {};
  while (::stat(("/tmp/.X" + std::to_string(display) + "-lock").c_str(), &info) == 0 ||
         ::lstat(("/tmp/.X11-unix/X" + std::to_string(display)).c_str(), &info) == 0)
    ++display;
  ::mkdir("/tmp/.X11-unix", 01777);
  const std::string held = "/tmp/.X11-unix/X" + std::to_string(display);
  const OwnedFd server(::socket(AF_UNIX, SOCK_STREAM, 0));
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  held.copy(address.sun_path, sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(server.get(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(server.get(), 1), 0);
  struct stat before {};
  ASSERT_EQ(::stat(held.c_str(), &before), 0);
  {
    testing::VirtualDisplay xvfb;
    ASSERT_TRUE(xvfb.ready());
    EXPECT_EQ(std::system(("xdpyinfo -display " + xvfb.name() + " >/dev/null 2>&1").c_str()), 0)
        << "a client reaches it";
  }
  struct stat after {};
  EXPECT_EQ(::stat(held.c_str(), &after), 0) << "the other server's socket file is still there";
  EXPECT_EQ(after.st_ino, before.st_ino) << "and is its own";
  ::unlink(held.c_str());
}

}  // namespace
}  // namespace kestrimora
