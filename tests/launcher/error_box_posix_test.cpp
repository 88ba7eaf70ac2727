// The whole launcher showing an error box (its data folder cannot be made),
// with a stand-in zenity on PATH: the box starts with the termination signals
// unblocked and at their defaults, whatever the launcher holds, and a request
// to end, sent to the launcher or to the box, ends both.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "base/files.h"
#include "base/paths.h"
#include "support/child_process.h"
#include "support/eventually.h"
#include "support/path_interop.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::ChildProcess;
using testing::eventually;
using testing::TempDir;

std::string besideTests(const std::string& name) {
  return utf8FromPath(std::filesystem::canonical("/proc/self/exe").parent_path() / name);
}

// A hexadecimal signal set of /proc/PID/status holds `signal`.
bool holds(const std::string& status, const std::string& field, int signal) {
  const size_t at = status.find(field + ":\t");
  if (at == std::string::npos) return true;
  const unsigned long long set = std::stoull(status.substr(at + field.size() + 2, 16), nullptr, 16);
  return (set >> (signal - 1)) & 1;
}

bool alive(int pid) { return ::kill(pid, 0) == 0; }

TEST(ErrorBox, ATerminationSignalEndsTheBoxAndTheLauncher) {
  const struct {
    const char* to;  // who is sent the signal
    int signal;
  } cases[] = {{"launcher", SIGTERM}, {"launcher", SIGHUP}, {"box", SIGTERM}, {"box", SIGINT}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.to) + " " + strsignal(c.signal));
    TempDir bin, runtime, home;
    const std::string report = home.file("box");
    // The box's process id, then the box itself: a program that never
    // touches its signal mask. (A shell may block signals while it waits.)
    ASSERT_TRUE(writeOwnerOnlyFile(bin.file("zenity"), "#!/bin/sh\necho $$ >" + report + "\nexec sleep 600\n"));
    ASSERT_EQ(::chmod(bin.file("zenity").c_str(), 0700), 0);
    ASSERT_TRUE(writeOwnerOnlyFile(home.file("not-a-folder"), ""));
    // nohup's way: the launcher's own parent ignores hang-ups.
    ChildProcess launcher({"env", "PATH=" + bin.path() + ":/usr/bin:/bin", "DISPLAY=:97", "HOME=" + home.path(),
                           "LOCALAPPDATA=" + home.file("not-a-folder"), "XDG_RUNTIME_DIR=" + runtime.path(),
                           "/usr/bin/nohup", besideTests("kestrimora_loopback")},
                          home.file("launcher.out"));
    int box = 0;
    std::string status;
    ASSERT_TRUE(eventually(
        [&] {
          const std::string pid = readWholeFile(report).value_or("");
          if (pid.empty() || pid.back() != '\n') return false;
          box = std::stoi(pid);
          status = readWholeFile("/proc/" + std::to_string(box) + "/status").value_or("");
          return status.starts_with("Name:\tsleep\n");
        },
        20s))
        << readWholeFile(home.file("launcher.out")).value_or("");
    for (int signal : {SIGTERM, SIGINT, SIGHUP}) {
      EXPECT_FALSE(holds(status, "SigBlk", signal)) << "blocked: " << strsignal(signal);
      EXPECT_FALSE(holds(status, "SigIgn", signal)) << "ignored: " << strsignal(signal);
    }
    ASSERT_TRUE(alive(box));
    ASSERT_EQ(::kill(std::string(c.to) == "box" ? box : launcher.pid(), c.signal), 0);
    EXPECT_GE(launcher.waitFor(5s), 0) << "the launcher ended";
    EXPECT_TRUE(eventually([&] { return !alive(box); }, 5s)) << "the box ended";
    if (alive(box)) ::kill(box, SIGKILL);
  }
}

}  // namespace
}  // namespace kestrimora
