// The release's installer, run as a user runs it: a silent per-user install, an
// upgrade over it, the installed launcher started from its Start-menu shortcut,
// setup and uninstall refused while it runs, and a silent uninstall that keeps
// the user's data; then an installed release that updates itself from its
// signed feed. The releases come from tests/release/make-test-releases.
#include <gtest/gtest.h>
#include <windows.h>
#include <objbase.h>
#include <shellapi.h>
#include <shlobj.h>
#include <shobjidl.h>
#include <tlhelp32.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <optional>
#include <thread>

#include "base/files.h"
#include "base/owned_win.h"
#include "base/paths.h"
#include "base/wide.h"
#include "services/stable_names.h"
#include "support/exe_resources_win.h"
#include "support/gateway_scenarios.h"
#include "support/launcher_sandbox_win.h"
#include "support/test_gateway_win.h"
#include "support/win_child.h"
#include "support/path_interop.h"

namespace kestrimora {
namespace {

using namespace std::chrono_literals;
using testing::eventually;

// Room for reading a whole executable.
constexpr size_t kExecutableLimit = 64 << 20;
constexpr const wchar_t* kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\Kestrimora";

std::string knownFolder(REFKNOWNFOLDERID id) {
  PWSTR path = nullptr;
  std::string result;
  if (SHGetKnownFolderPath(id, 0, nullptr, &path) == S_OK) result = narrow(path);
  CoTaskMemFree(path);
  return result;
}

bool exists(const std::string& path) { return std::filesystem::exists(pathFromUtf8(path)); }

std::optional<std::string> uninstallText(const wchar_t* name) {
  wchar_t value[1024];
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return narrow(value);
}

std::optional<DWORD> uninstallNumber(const wchar_t* name) {
  DWORD value = 0;
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_CURRENT_USER, kUninstallKey, name, RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return std::nullopt;
  return value;
}

struct Shortcut {
  std::string target, folder, icon;
  int iconIndex = -1;
};

// Read back through the shell's own link interface, as Explorer reads it.
std::optional<Shortcut> readShortcut(const std::string& path) {
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return std::nullopt;
  std::optional<Shortcut> result;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file)))) {
    wchar_t target[MAX_PATH] = L"", folder[MAX_PATH] = L"", icon[MAX_PATH] = L"";
    int index = -1;
    if (SUCCEEDED(file->Load(wide(path).c_str(), STGM_READ)) &&
        SUCCEEDED(link->GetPath(target, MAX_PATH, nullptr, 0)) &&
        SUCCEEDED(link->GetWorkingDirectory(folder, MAX_PATH)) &&
        SUCCEEDED(link->GetIconLocation(icon, MAX_PATH, &index)))
      result = Shortcut{narrow(target), narrow(folder), narrow(icon), index};
    file->Release();
  }
  link->Release();
  return result;
}

// The Authenticode certificate table of a PE file (empty when unsigned).
std::string certificateTable(const std::string& path) {
  const std::string image = readWholeFile(path, kExecutableLimit).value_or("");
  const auto at = [&](size_t offset) {
    uint32_t value = 0;
    if (offset + 4 <= image.size()) memcpy(&value, image.data() + offset, 4);
    return value;
  };
  const size_t optionalHeader = at(0x3c) + 24;
  const size_t securityEntry = optionalHeader + 112 + 4 * 8;  // PE32+: data directory 4
  const uint32_t offset = at(securityEntry), size = at(securityEntry + 4);
  if (size == 0 || offset + size > image.size()) return "";
  return image.substr(offset, size);
}

bool instanceMutexExists() {
  const HANDLE mutex = OpenMutexW(SYNCHRONIZE, FALSE, kInstanceMutexName);
  if (mutex) CloseHandle(mutex);
  return mutex != nullptr;
}

// Whether a process runs the executable of this file name.
bool processRunning(const std::wstring& exeName) {
  const OwnedFile snapshot(CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0));
  PROCESSENTRY32W entry{};
  entry.dwSize = sizeof entry;
  for (BOOL more = Process32FirstW(snapshot.get(), &entry); more; more = Process32NextW(snapshot.get(), &entry))
    if (_wcsicmp(entry.szExeFile, exeName.c_str()) == 0) return true;
  return false;
}

// Wine lets go of an ended program's image a moment after its process is
// signalled, so the folder an uninstaller ran from may refuse removal briefly.
void removeFolder(const std::string& path) {
  ASSERT_TRUE(eventually(
      [&] {
        std::error_code error;
        std::filesystem::remove_all(pathFromUtf8(path), error);
        return !error;
      },
      10s))
      << path;
}

class Installer : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* releases = std::getenv("KESTRIMORA_TEST_RELEASES");
    if (!releases) GTEST_SKIP() << "KESTRIMORA_TEST_RELEASES names the releases to install (ctest sets it)";
    releases_ = releases;
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
    // A prefix that an earlier run left installed starts clean.
    if (exists(program("uninstall.exe"))) run(program("uninstall.exe"), {"/S", "_?=" + installDir_});
    removeFolder(installDir_);
    RegDeleteTreeW(HKEY_CURRENT_USER, kUninstallKey);
  }
  void TearDown() override { CoUninitialize(); }

  std::string setup(const std::string& release, const std::string& version) const {
    return joinPath(releases_, release + "\\kestrimora-" + version + "-setup.exe");
  }
  std::string program(const std::string& name) const { return joinPath(installDir_, name); }
  static long run(const std::string& exe, const std::vector<std::string>& args) {
    testing::WinChild child(exe, args);
    return child.waitFor(120s);
  }

  std::string releases_;
  std::string installDir_ = joinPath(knownFolder(FOLDERID_LocalAppData), "Programs\\Kestrimora");
  std::string startMenuShortcut_ = joinPath(knownFolder(FOLDERID_Programs), "Kestrimora.lnk");
  std::string desktopShortcut_ = joinPath(knownFolder(FOLDERID_Desktop), "Kestrimora.lnk");
};

TEST_F(Installer, InstallsUpgradesRefusesWhileRunningAndUninstallsKeepingTheData) {
  // A silent install of the older release, without a desktop shortcut.
  ASSERT_EQ(run(setup("old", "0.9.0"), {"/S"}), 0);
  EXPECT_EQ(testing::VersionInfo(program("kestrimora.exe")).text(L"040904b0", L"ProductVersion"), "0.9.0");
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "0.9.0");
  EXPECT_EQ(uninstallText(L"Publisher"), "Old Publisher");
  EXPECT_TRUE(exists(startMenuShortcut_));
  EXPECT_FALSE(exists(desktopShortcut_));

  // The newer one over it, asked for a desktop shortcut: everything current.
  ASSERT_EQ(run(setup("new", "1.2.3"), {"/S", "/DESKTOPSHORTCUT"}), 0);
  const std::string exe = program("kestrimora.exe");
  const testing::VersionInfo version(exe);
  for (const std::wstring table : {L"040904b0", L"042904b0"}) {
    EXPECT_EQ(version.text(table, L"ProductVersion"), "1.2.3");
    EXPECT_EQ(version.text(table, L"CompanyName"), "Test Publisher");
  }
  ASSERT_NE(version.fixed(), nullptr);
  EXPECT_EQ(version.fixed()->dwFileVersionMS, 0x00010002u);
  EXPECT_EQ(version.fixed()->dwFileVersionLS, 0x00030000u);
  EXPECT_NE(testing::manifestResource(exe).find("asInvoker"), std::string::npos);
  // The setup program's version resource (NSIS writes its English table for
  // code page 1252): its description, and the executable's copyright line.
  const testing::VersionInfo setupVersion(setup("new", "1.2.3"));
  EXPECT_EQ(setupVersion.text(L"040904e4", L"FileDescription"), "Kestrimora Setup");
  EXPECT_EQ(setupVersion.text(L"040904e4", L"LegalCopyright"), version.text(L"040904b0", L"LegalCopyright"));
  // Signed, the uninstaller too (the signatures themselves are verified natively).
  for (const std::string& signedFile : {exe, program("uninstall.exe")})
    EXPECT_NE(certificateTable(signedFile).find("Kestrimora Test Signing"), std::string::npos) << signedFile;

  EXPECT_EQ(uninstallText(L"DisplayName"), "Kestrimora");
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "1.2.3");
  EXPECT_EQ(uninstallText(L"Publisher"), "Test Publisher");
  EXPECT_EQ(uninstallText(L"DisplayIcon"), exe + ",0");
  EXPECT_EQ(uninstallText(L"InstallLocation"), installDir_);
  EXPECT_EQ(uninstallText(L"UninstallString"), "\"" + program("uninstall.exe") + "\"");
  EXPECT_EQ(uninstallText(L"QuietUninstallString"), "\"" + program("uninstall.exe") + "\" /S");
  EXPECT_EQ(uninstallNumber(L"NoModify"), 1u);
  EXPECT_EQ(uninstallNumber(L"NoRepair"), 1u);
  const DWORD sizeKiB = std::filesystem::file_size(pathFromUtf8(exe)) / 1024;
  EXPECT_GE(uninstallNumber(L"EstimatedSize").value_or(0), sizeKiB);
  for (const std::string& path : {startMenuShortcut_, desktopShortcut_}) {
    const auto shortcut = readShortcut(path);
    ASSERT_TRUE(shortcut) << path;
    EXPECT_EQ(shortcut->target, exe);
    EXPECT_EQ(shortcut->folder, installDir_);
    EXPECT_EQ(shortcut->icon, exe);
    EXPECT_EQ(shortcut->iconIndex, 0);
  }

  // The installed launcher, started from the Start menu, opens the site in the
  // (stand-in) browser: offline, since nothing listens at its probe endpoints.
  testing::LauncherSandbox sandbox;
  SHELLEXECUTEINFOW start{};
  start.cbSize = sizeof start;
  const std::wstring shortcut = wide(startMenuShortcut_);
  start.lpFile = shortcut.c_str();
  start.nShow = SW_SHOWNORMAL;
  ASSERT_TRUE(ShellExecuteExW(&start));
  ASSERT_TRUE(eventually([&] { return sandbox.recordedWindow().first != 0; }, 30s)) << sandbox.log();
  EXPECT_NE(sandbox.browserReport().find("go 302 " + sandbox.siteUrl("/home") + "\n"), std::string::npos)
      << sandbox.browserReport();
  ASSERT_TRUE(instanceMutexExists());

  // While it runs, setup and uninstall end with a non-zero status and change nothing.
  const std::string installed = readWholeFile(exe, kExecutableLimit).value_or("");
  EXPECT_EQ(run(setup("old", "0.9.0"), {"/S"}), 3);
  EXPECT_EQ(run(program("uninstall.exe"), {"/S", "_?=" + installDir_}), 3);
  EXPECT_EQ(readWholeFile(exe, kExecutableLimit), installed);
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "1.2.3");
  EXPECT_TRUE(exists(program("uninstall.exe")));
  EXPECT_TRUE(exists(startMenuShortcut_));

  PostMessageW(reinterpret_cast<HWND>(sandbox.recordedWindow().first), WM_CLOSE, 0, 0);
  ASSERT_TRUE(eventually([] { return !instanceMutexExists(); }, 20s));

  // The quiet uninstall as "Apps" runs it: the program, its shortcuts and its
  // entry go; the user's data folder stays.
  const std::string data = joinPath(knownFolder(FOLDERID_LocalAppData), "Kestrimora");
  createPrivateDirectories(data);
  writeOwnerOnlyFile(joinPath(data, "last-visited-url.txt"), "https://example.test/kept\n");
  EXPECT_EQ(run(program("uninstall.exe"), {"/S"}), 0);
  // The uninstaller goes on in a copy of itself; its entry is the last thing it removes.
  EXPECT_TRUE(eventually([&] { return !uninstallText(L"DisplayName"); }, 30s));
  EXPECT_FALSE(exists(installDir_));
  EXPECT_FALSE(exists(startMenuShortcut_));
  EXPECT_FALSE(exists(desktopShortcut_));
  EXPECT_EQ(readWholeFile(joinPath(data, "last-visited-url.txt")), "https://example.test/kept\n");
}

// A setup that cannot put the new program in place changes nothing: the old
// program stays whole and current in "Apps", and nothing of the new is left.
TEST_F(Installer, ASetupThatCannotReplaceTheProgramLeavesTheOldOneWorking) {
  ASSERT_EQ(run(setup("old", "0.9.0"), {"/S"}), 0);
  const std::string exe = program("kestrimora.exe");
  const std::string installed = readWholeFile(exe, kExecutableLimit).value_or("");
  {
    // Held as Windows holds a running program: readable, renamable, not writable.
    const OwnedFile held(CreateFileW(wide(exe).c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr,
                                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(held);
    EXPECT_NE(run(setup("new", "1.2.3"), {"/S"}), 0);
  }
  EXPECT_EQ(readWholeFile(exe, kExecutableLimit), installed);
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "0.9.0");
  EXPECT_FALSE(exists(program("kestrimora.exe.new")));
  EXPECT_EQ(run(setup("new", "1.2.3"), {"/S"}), 0);
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "1.2.3");
  EXPECT_FALSE(exists(program("kestrimora.exe.new")));
}

// An installed 0.9.0, in a folder of the user's choosing, whose feed (the
// gateway helper's, on loopback) offers 1.2.3: a manifest signed by another key
// is refused; the real one (re-signed by the publisher after the release) is
// fetched and verified on an online start. Its setup is refused once because
// another copy holds the instance mutex (the old version stays, the installer
// is kept, and the attempt is given back at the next start); a launcher run as
// administrator starts none; and at the next normal end 1.2.3 installs over it
// in the same folder, keeping the data and shortcuts. 1.2.3 carries the feed's
// next key, so it then follows 1.2.4, signed with that key alone.
TEST_F(Installer, AnInstalledReleaseUpdatesItselfFromItsSignedFeed) {
  const std::string gateway = testing::testGatewayDir();
  if (gateway.empty()) GTEST_SKIP() << "KESTRIMORA_TEST_GATEWAY names the helper that serves the feed (ctest sets it)";
  ASSERT_TRUE(testing::trustTestGatewayCa(gateway));
  const std::string feed = joinPath(gateway, "feed");
  const auto publish = [&](const std::string& from, const std::string& version = "1.2.3") {
    createPrivateDirectories(feed);
    for (const std::string& name :
         {std::string("update.json"), std::string("update.json.sig"), "kestrimora-" + version + "-setup.exe"}) {
      const auto bytes = readWholeFile(joinPath(joinPath(releases_, from), name), kExecutableLimit);
      ASSERT_TRUE(bytes) << from << " " << name;
      ASSERT_TRUE(writeOwnerOnlyFile(joinPath(feed, name), *bytes));
    }
  };
  const std::string defaultDir = installDir_;
  // NSIS takes /D unquoted, so the chosen folder has no space.
  installDir_ = joinPath(knownFolder(FOLDERID_LocalAppData), "ChosenApps\\Kestrimora");
  removeFolder(installDir_);
  ASSERT_EQ(run(setup("old", "0.9.0"), {"/S", "/D=" + installDir_}), 0);
  const std::string exe = program("kestrimora.exe");
  ASSERT_EQ(uninstallText(L"DisplayVersion"), "0.9.0");
  ASSERT_EQ(uninstallText(L"InstallLocation"), installDir_);

  // One probe endpoint of the release answers: every start is online.
  testing::LoopbackServer probe([](const testing::RecordedRequest&) { return HttpReply{}; }, "127.0.0.1", 47454);
  testing::LauncherSandbox sandbox;
  const std::string installer = sandbox.file("update-setup.exe");
  // Runs the installed launcher as Explorer starts a user's program (not
  // elevated) until its window shows and `until` is in the log, then does
  // `beforeEnd` and closes the window; the launcher's process has ended on return.
  const auto session = [&](
                           const std::string& until, const std::function<void()>& beforeEnd = [] {},
                           testing::WinChild::Token token = testing::WinChild::Token::Limited) {
    testing::WinChild launcher(exe, {}, token);
    ASSERT_TRUE(eventually([&] { return sandbox.recordedWindow().first != 0; }, 30s))
        << sandbox.log() << sandbox.browserReport();
    EXPECT_TRUE(eventually([&] { return sandbox.log().find(until) != std::string::npos; }, 30s)) << sandbox.log();
    beforeEnd();
    PostMessageW(reinterpret_cast<HWND>(sandbox.recordedWindow().first), WM_CLOSE, 0, 0);
    ASSERT_EQ(launcher.waitFor(30s), 0);
  };
  const auto setupEnded = [] { return eventually([] { return !processRunning(L"update-setup.exe"); }, 90s); };

  // A download that stalls does not hold the launcher: closing the window ends
  // it at once, well before the stall rule's 30 s would end the download (and
  // WinHTTP alone would wait for its read time-out), and no partial file stays.
  // 10 s leaves room for Wine's process end on a loaded machine.
  publish("new\\update");
  writeOwnerOnlyFile(joinPath(feed, "kestrimora-1.2.3-setup.exe.stall"), "");
  {
    testing::WinChild launcher(exe, {});
    ASSERT_TRUE(eventually([&] { return sandbox.recordedWindow().first != 0; }, 30s)) << sandbox.log();
    ASSERT_TRUE(eventually([&] { return exists(installer + ".part"); }, 30s)) << sandbox.log();
    std::this_thread::sleep_for(1s);  // the first 64 KiB are in, then nothing
    PostMessageW(reinterpret_cast<HWND>(sandbox.recordedWindow().first), WM_CLOSE, 0, 0);
    EXPECT_EQ(launcher.waitFor(10s), 0) << "the launcher ends promptly";
    ASSERT_EQ(launcher.waitFor(30s), 0);
  }
  EXPECT_FALSE(exists(installer + ".part"));
  EXPECT_EQ(sandbox.log().find("update failed"), std::string::npos) << sandbox.log();
  removeFile(joinPath(feed, "kestrimora-1.2.3-setup.exe.stall"));
  removeFile(sandbox.file("update-record.json"));  // the next start may ask the feed again

  publish("feeds\\wrong-key");
  session("update refused: the signature does not verify\n");
  EXPECT_FALSE(exists(installer));
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "0.9.0");

  removeFile(sandbox.file("update-record.json"));  // the next start may ask the feed again
  publish("new\\update");
  {
    // Another copy takes the mutex as the launcher lets it go.
    OwnedHandle otherCopy;
    session("update 1.2.3 verified; it installs when the launcher ends\n",
            [&] { otherCopy = OwnedHandle(CreateMutexW(nullptr, FALSE, kInstanceMutexName)); });
    EXPECT_TRUE(eventually(
        [&] { return sandbox.log().find("update 1.2.3: setup started (attempt 1 of 3)\n") != std::string::npos; }));
    ASSERT_TRUE(setupEnded());
  }
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "0.9.0") << "the setup refused while another copy held the mutex";
  EXPECT_EQ(testing::VersionInfo(exe).text(L"040904b0", L"ProductVersion"), "0.9.0");
  EXPECT_TRUE(exists(installer)) << "kept for the next end";

  // The next run, started as administrator, asks the feed no more today; it
  // reads the setup's exit code (another copy ran: the attempt comes back), and
  // at its end starts no setup: that one would run elevated too.
  session(
      "update 1.2.3: setup ended with exit code 3\n", [] {}, testing::WinChild::Token::Inherited);
  EXPECT_TRUE(eventually([&] {
    return sandbox.log().find("update 1.2.3 waits: the launcher runs elevated\n") != std::string::npos;
  })) << sandbox.log();
  EXPECT_EQ(uninstallText(L"DisplayVersion"), "0.9.0");
  EXPECT_TRUE(exists(installer));

  // Started normally again, at its end the setup installs (the first attempt, given back, again).
  const auto attempts = [&] {
    const std::string log = sandbox.log();
    size_t count = 0;
    for (size_t at = log.find("setup started (attempt 1 of 3)"); at != std::string::npos;
         at = log.find("setup started (attempt 1 of 3)", at + 1))
      ++count;
    return count;
  };
  session("start v11, initial_network_connected=true");
  EXPECT_TRUE(eventually([&] { return uninstallText(L"DisplayVersion") == "1.2.3"; }, 90s)) << sandbox.log();
  ASSERT_TRUE(setupEnded());
  EXPECT_EQ(attempts(), 2u) << sandbox.log();
  EXPECT_EQ(sandbox.log().find("attempt 2 of 3"), std::string::npos) << sandbox.log();
  EXPECT_EQ(testing::VersionInfo(exe).text(L"040904b0", L"ProductVersion"), "1.2.3");
  EXPECT_EQ(uninstallText(L"InstallLocation"), installDir_);
  EXPECT_FALSE(exists(joinPath(defaultDir, "kestrimora.exe"))) << "installed where the user chose, not beside it";
  EXPECT_EQ(uninstallText(L"Publisher"), "Test Publisher");
  EXPECT_TRUE(exists(startMenuShortcut_));
  // The data folder is the same: the browser profile, and the log of every run.
  EXPECT_EQ(pathKind(sandbox.file("BrowserProfile")), PathKind::Folder);
  EXPECT_NE(sandbox.log().find("update refused: the signature does not verify\n"), std::string::npos);

  // The new version's first start says that it was updated, and drops the
  // installer, its manifest and the setup's exit code.
  session("updated from 0.9.0 to 1.2.3 ");
  for (const char* name : {"update-setup.exe", "update-setup.json", "update-setup.json.sig", "update-setup-result.txt"})
    EXPECT_FALSE(exists(sandbox.file(name))) << name;

  // 1.2.3 carries the feed's new key: it follows 1.2.4's manifest, signed with
  // that key alone, which 0.9.0 could not have taken.
  removeFile(sandbox.file("update-record.json"));  // the next start may ask the feed again
  publish("newer\\update", "1.2.4");
  session("update 1.2.4 verified; it installs when the launcher ends\n");
  EXPECT_TRUE(eventually([&] { return uninstallText(L"DisplayVersion") == "1.2.4"; }, 90s)) << sandbox.log();
  ASSERT_TRUE(setupEnded());
  session("updated from 1.2.3 to 1.2.4 ");
  run(program("uninstall.exe"), {"/S", "_?=" + installDir_});
  removeFolder(installDir_);
  removeFolder(feed);
}

}  // namespace
}  // namespace kestrimora
