#pragma once
// What the whole-program Linux runs share: a private network namespace where
// only loopback exists (with its own /etc/hosts, which names the site), the demo's loopback servers (the gateway and
// the site, with a throwaway CA that the browser trusts through this HOME alone), the launcher's folders, and reading
// what the launcher left.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "support/child_process.h"
#include "support/environment.h"
#include "support/eventually.h"
#include "support/path_interop.h"
#include "support/pattern.h"
#include "support/private_network.h"
#include "support/temp_dir.h"

namespace kestrimora::testing {

using namespace std::chrono_literals;

inline std::string commandOutput(const std::string& command) {
  std::string output;
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char chunk[512];
    while (size_t n = fread(chunk, 1, sizeof chunk, pipe)) output.append(chunk, n);
    pclose(pipe);
  }
  return output;
}

// The X server's active window, as xprop tells it.
inline std::string activeWindow() { return commandOutput("xprop -root _NET_ACTIVE_WINDOW"); }

// Whether that is `window` (xprop writes its id in hexadecimal).
inline bool activeWindowIs(unsigned long window) {
  char id[32];
  std::snprintf(id, sizeof id, "0x%lx", window);
  return activeWindow().find(id) != std::string::npos;
}

// Where the demo's site lives: a name of the private network's /etc/hosts.
// The listed launcher's mirror lives on another.
inline constexpr const char* kSiteHosts = "127.0.0.2 site.kestrimora.test\n127.0.0.5 listed.kestrimora.test\n";
inline constexpr const char* kSiteOrigin = "https://site.kestrimora.test:47443";

class LinuxLauncherRun : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(enterPrivateNetwork(kSiteHosts, hosts_.path())) << "a private network namespace needs root";
    setEnvironmentValue("HOME", home_.path());
    setEnvironmentValue("LOCALAPPDATA", data_.path());
    setEnvironmentValue("XDG_RUNTIME_DIR", runtime_.path());
    startServers();
  }
  // Adds the servers' CA to the NSS certificate database in `folder`, made if
  // need be; each start of the servers makes a CA of its own.
  void trustTestCa(const std::string& folder) {
    const std::string nss = "sql:" + folder;
    if (pathKind(joinPath(folder, "cert9.db")) != PathKind::File) {
      createPrivateDirectories(folder);
      ASSERT_EQ(std::system(("certutil -N -d " + nss + " --empty-password").c_str()), 0);
    }
    const std::string name = "kestrimora-test-" + std::to_string(++authorities_);
    ASSERT_EQ(std::system(("certutil -A -d " + nss + " -n " + name + " -t C,, -i " + servers_.file("ca.pem")).c_str()),
              0);
  }
  // `mode`: "" (online), "--offline", "--gateway-blocked" or "--listed" (see demo_servers_main_posix.cpp).
  void startServers(const std::string& mode = "") {
    servers_process_.reset();
    removeFile(servers_.file("ready"));
    std::vector<std::string> argv{besideTests("kestrimora_demo_servers"), servers_.path()};
    if (!mode.empty()) argv.push_back(mode);
    servers_process_ = std::make_unique<ChildProcess>(argv);
    ASSERT_TRUE(eventually([&] { return std::filesystem::exists(servers_.file("ready")); }, 20s));
    // The loopback build trusts the CA at this fixed place beside it, the
    // browser through this HOME's certificate database only.
    std::filesystem::copy_file(servers_.file("ca.pem"), besideTests("../loopback-ca.pem"),
                               std::filesystem::copy_options::overwrite_existing);
    trustTestCa(joinPath(home_.path(), ".pki/nssdb"));
  }
  static std::string besideTests(const std::string& name) {
    return utf8FromPath(std::filesystem::canonical("/proc/self/exe").parent_path() / name);
  }
  std::string file(const std::string& name) const { return joinPath(joinPath(data_.path(), "Kestrimora"), name); }
  std::string log() const { return readWholeFile(file("launcher.log")).value_or(""); }
  std::pair<unsigned long, int> recordedWindow() const {
    const auto ids = testing::wholeMatchGroups(readWholeFile(file("running-window-v5.json")).value_or(""),
                                               R"(\{"hwnd":(\d+),"owner_pid":(\d+)\})");
    if (!ids) return {0, 0};
    return {std::stoul(ids->at(0)), std::stoi(ids->at(1))};
  }
  static std::string mappedFiles(const ChildProcess& process) {
    return readWholeFile("/proc/" + std::to_string(process.pid()) + "/maps").value_or("");
  }
  // The launcher with the descriptor limit of a usual desktop session, and
  // these variables (NAME=value) set for it; `program`: which loopback build.
  std::unique_ptr<ChildProcess> launch(const std::vector<std::string>& environment = {},
                                       const std::string& program = "kestrimora_loopback") {
    std::vector<std::string> argv{"env"};
    argv.insert(argv.end(), environment.begin(), environment.end());
    for (const char* rest : {"/usr/bin/prlimit", "--nofile=1024:1024"}) argv.push_back(rest);
    argv.push_back(besideTests(program));
    return std::make_unique<ChildProcess>(argv, joinPath(home_.path(), "launcher.out"));
  }

  TempDir hosts_, home_, data_, runtime_, servers_;
  ScopedEnv display_{"DISPLAY", std::nullopt}, homeEnv_{"HOME", std::nullopt}, local_{"LOCALAPPDATA", std::nullopt},
      runtimeEnv_{"XDG_RUNTIME_DIR", std::nullopt};
  std::unique_ptr<ChildProcess> servers_process_;
  int authorities_ = 0;
};

}  // namespace kestrimora::testing
