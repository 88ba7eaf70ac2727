// Benchmark helper (Windows, run under Wine here): the median time from starting
// the launcher to the start of the stand-in browser it launches, against starting
// the stand-in directly and through the minimal starter (the floor).
//   kestrimora_bench_start <launcher.exe> <stand-in.exe> <starter.exe> <runs>
// prints "<direct> <launcher> <starter>" in milliseconds, then the launcher's time
// over the starter's, paired run by run (Wine's own start drifts between runs):
// "<median> <lower quartile> <upper quartile>".
#include <windows.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "base/files.h"
#include "base/paths.h"
#include "base/wide.h"
#include "support/environment.h"

namespace {

using namespace kestrimora;

unsigned long long now() {
  FILETIME time;
  GetSystemTimePreciseAsFileTime(&time);
  return (static_cast<unsigned long long>(time.dwHighDateTime) << 32) | time.dwLowDateTime;
}

// Runs the program to its end; the delay until the stand-in noted its start, in ms.
double startDelay(const std::string& program, const std::string& note) {
  removeFile(note);
  std::wstring line = L"\"" + wide(program) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info{};
  const unsigned long long start = now();
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info)) return -1;
  WaitForSingleObject(info.hProcess, 60000);
  CloseHandle(info.hThread);
  CloseHandle(info.hProcess);
  const auto noted = readWholeFile(note);
  return noted ? (std::stoull(*noted) - start) / 10000.0 : -1;
}

// The value below which `fraction` of the values lie.
double quantile(std::vector<double> values, double fraction) {
  std::sort(values.begin(), values.end());
  return values[static_cast<size_t>(fraction * (values.size() - 1) + 0.5)];
}
double median(const std::vector<double>& values) { return quantile(values, 0.5); }

}  // namespace

int main(int argc, char** argv) {
  if (argc != 5) return 2;
  const std::string launcher = argv[1], standIn = argv[2], starter = argv[3];
  const int runs = std::atoi(argv[4]);
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  const std::string root = joinPath(narrow(temp), "kestrimora-bench-start");
  const std::string chromeFolder = joinPath(root, "Google\\Chrome\\Application");
  createPrivateDirectories(chromeFolder);
  CopyFileW(wide(standIn).c_str(), wide(joinPath(chromeFolder, "chrome.exe")).c_str(), FALSE);
  setEnvironmentValue("LOCALAPPDATA", root);
  const std::string note = joinPath(root, "note.txt");
  setEnvironmentValue("KESTRIMORA_STANDIN_NOTE", note);
  setEnvironmentValue("KESTRIMORA_BENCH_BROWSER", joinPath(chromeFolder, "chrome.exe"));
  std::vector<double> direct, viaLauncher, viaStarter, ratios;
  for (int i = 0; i < runs; ++i) {
    direct.push_back(startDelay(standIn, note));
    viaLauncher.push_back(startDelay(launcher, note));
    viaStarter.push_back(startDelay(starter, note));
    ratios.push_back(viaLauncher.back() / viaStarter.back());
  }
  std::printf("%.1f %.1f %.1f %.2f %.2f %.2f\n", median(direct), median(viaLauncher), median(viaStarter),
              median(ratios), quantile(ratios, 0.25), quantile(ratios, 0.75));
  return 0;
}
