#include "services/launcher_log.h"

#include <gtest/gtest.h>

#include <regex>
#include <thread>

#include "base/files.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::TempDir;

TEST(LauncherLog, FormattedLinesFillEveryPlaceholderKind) {
  struct Case {
    const char* format;
    std::vector<LogValue> values;
    const char* expected;
  };
  const Case cases[] = {
      {"start v11, initial_network_connected=%t, startup_target=%s\n",
       {false, std::string("https://site.example/a?b=1&c=%20")},
       "start v11, initial_network_connected=false, startup_target=https://site.example/a?b=1&c=%20\n"},
      {"fresh gateway HTTP status=%d redirects=%d final=%s\n",
       {200LL, 1LL, std::string("https://x.example/")},
       "fresh gateway HTTP status=200 redirects=1 final=https://x.example/\n"},
      {"fresh gateway probe failed: %v; opening nonce gateway\n",
       {std::string("too many redirects")},
       "fresh gateway probe failed: too many redirects; opening nonce gateway\n"},
      {"flag=%t n=%d 100%%\n", {true, -3LL}, "flag=true n=-3 100%\n"},
  };
  for (const Case& c : cases) EXPECT_EQ(formatLine(c.format, c.values), c.expected);
}

// A value from outside is cut, never inside a letter, so a 90 KB Location
// header makes a line of a bounded length.
TEST(LauncherLog, LongValuesAreCutOnALettersBoundary) {
  const std::string persian = "\u062e";  // two bytes
  const std::string line = formatLine("failed: %v\n", {std::string("a") + std::string(45000, 'x') + persian});
  EXPECT_EQ(line.size(), std::string("failed: ").size() + 16 * 1024 + std::string("... (cut)\n").size());
  EXPECT_TRUE(line.ends_with("x... (cut)\n"));
  std::string letters;
  for (int i = 0; i < 9000; ++i) letters += persian;
  const std::string cut = formatLine("%s", {letters});
  EXPECT_EQ(cut, letters.substr(0, 16 * 1024) + "... (cut)") << "16 KiB is an even number of two-byte letters";
  const std::string odd = formatLine("%s", {"a" + letters});
  EXPECT_EQ(odd, "a" + letters.substr(0, 16 * 1024 - 2) + "... (cut)") << "the split letter is left out whole";
}

TEST(LauncherLog, AppendsAfterEarlierRunsInTheThreeShapes) {
  TempDir dir;
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("launcher.log"), "earlier run\n"));
  auto log = LauncherLog::open(dir.path());
  ASSERT_TRUE(log);
  log->event("start v11 fresh-gateway-redirect");
  log->plain("diagnostic: Chrome DevTools discovery unavailable");
  log->formatted("selected_browser=%s kind=%s startup_internet=%t\n",
                 {std::string("Google Chrome"), std::string("chromium"), true});
  log->close();
  log->plain("after close");  // dropped

  const std::string content = *readWholeFile(dir.file("launcher.log"));
  EXPECT_TRUE(std::regex_match(
      content,
      std::regex("earlier run\n"
                 "start v11 fresh-gateway-redirect \\d{4}-\\d\\d-\\d\\dT\\d\\d:\\d\\d:\\d\\d(Z|[+-]\\d\\d:\\d\\d)\n"
                 "diagnostic: Chrome DevTools discovery unavailable\n"
                 "selected_browser=Google Chrome kind=chromium startup_internet=true\n")))
      << content;
}

TEST(LauncherLog, ConcurrentWritersNeverInterleaveLines) {
  TempDir dir;
  auto log = LauncherLog::open(dir.path());
  ASSERT_TRUE(log);
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      const std::string text = "writer-" + std::to_string(t) + "-" + std::string(200, 'a' + t);
      for (int i = 0; i < kLines; ++i) log->plain(text);
    });
  for (auto& w : writers) w.join();
  log->close();

  const std::string content = *readWholeFile(dir.file("launcher.log"));
  size_t lines = 0;
  for (size_t start = 0; start < content.size(); ++lines) {
    const size_t end = content.find('\n', start);
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(start, end - start);
    const int t = line[7] - '0';
    EXPECT_EQ(line, "writer-" + std::to_string(t) + "-" + std::string(200, 'a' + t));
    start = end + 1;
  }
  EXPECT_EQ(lines, size_t{kThreads * kLines});
}

TEST(LauncherLog, MissingFolderGivesNoLog) {
  TempDir dir;
  EXPECT_EQ(LauncherLog::open(dir.file("missing")), nullptr);
}

}  // namespace
}  // namespace kestrimora
