/*
 * Sends events to a LauncherLog opened in a temporary folder, closes it, and compares launcher.log
 * with the expected text. Events count only between open and close, and the log is closed before
 * the file is read back. The tests cover the wording, the escaping and cutting of values, and
 * whole lines when several threads share one log.
 */
#include "services/launcher_log.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/files.h"
#include "support/pattern.h"
#include "support/temp_dir.h"

namespace kestrimora {
namespace {

using testing::TempDir;

// The lines that the log's readers match, byte for byte (time stamps aside).
TEST(LauncherLog, EachLineHasItsWording) {
  TempDir dir;
  // Text already in the file must survive: the expected content starts with it, so open has to
  // append and not truncate.
  ASSERT_TRUE(writeOwnerOnlyFile(dir.file("launcher.log"), "earlier run\n"));
  LauncherLog log;
  log.exiting();  // dropped: not open yet
  ASSERT_TRUE(log.open(dir.path()));
  log.started();
  log.startTarget(false, "https://site.example/a?b=1&c=%20");
  log.browserSelected("Google Chrome", "chromium", true);
  log.gatewayAnswered(200, 1, "https://x.example/");
  log.introCompleted();
  log.siteOpened();
  log.devtoolsUnavailable();
  log.exiting();
  log.close();
  log.exiting();  // dropped

  // A pattern, not a fixed time. It also has to cover the line's end, since the expected text goes
  // straight on with the next line after it.
  const std::string ts = testing::kLogTime;
  const std::string content = *readWholeFile(dir.file("launcher.log"));
  // The content is matched as a pattern, hence the escaped dots and question mark. The match is of
  // the whole text, so an event written before open or after close would show up as an extra line.
  EXPECT_TRUE(testing::matchesWhole(content,
                                    "earlier run\n"
                                    "start v11 fresh-gateway-redirect" +
                                        ts +
                                        "start v11, initial_network_connected=false, "
                                        "startup_target=https://site\\.example/a\\?b=1&c=%20\n"
                                        "selected_browser=Google Chrome kind=chromium startup_internet=true\n"
                                        "fresh gateway HTTP status=200 redirects=1 final=https://x\\.example/\n"
                                        "intro completed" +
                                        ts + "site opened in same app window" + ts +
                                        "diagnostic: Chrome DevTools discovery unavailable\n"
                                        "launcher exiting" +
                                        ts))
      << content;
}

// The line frames the request ("Get \"url\": "); the exchange's own refusals
// keep their fixed texts, and any other failure reaches the line as its kind
// says, with the client's detail.
TEST(LauncherLog, GatewayFailuresAreWordedByKind) {
  struct Case {
    RequestError error;
    const char* reason;
  };
  // The second value is the URL quoted after Get. The third is the client's detail, which ends up
  // in brackets after the reason, as in "connection refused (WinHTTP 12029)".
  const Case cases[] = {
      {{RequestErrorKind::TooManyRedirects, "u", ""}, "too many redirects"},
      {{RequestErrorKind::InsecureRedirect, "u", ""}, "insecure gateway redirect"},
      {{RequestErrorKind::ConnectionRefused, "u", "WinHTTP 12029"}, "connection refused (WinHTTP 12029)"},
  };
  for (const Case& c : cases) {
    // A new folder for each case, so that the file holds that case's line alone.
    TempDir dir;
    LauncherLog log;
    ASSERT_TRUE(log.open(dir.path()));
    log.gatewayFailed(c.error);
    log.close();
    EXPECT_EQ(readWholeFile(dir.file("launcher.log")),
              std::string("fresh gateway probe failed: Get \"u\": ") + c.reason + "; opening nonce gateway\n");
  }
}

// A value from outside keeps its line one line, and is cut, never inside a
// letter, so that a 90 KB Location header makes a line of a bounded length.
TEST(LauncherLog, ValuesFromOutsideAreEscapedAndBounded) {
  // Returns the whole file for one target. EXPECT_TRUE is used because ASSERT_TRUE cannot return
  // from a lambda that yields a value; an unreadable file becomes an empty string and fails the
  // comparison.
  const auto lineFor = [](const std::string& target) {
    TempDir dir;
    LauncherLog log;
    EXPECT_TRUE(log.open(dir.path()));
    log.startTarget(true, target);
    log.close();
    return readWholeFile(dir.file("launcher.log")).value_or("");
  };
  const std::string head = "start v11, initial_network_connected=true, startup_target=";
  // CR, LF and tab become two-character escapes, other control bytes \x and two hex digits. The
  // one real line break left is the line's own.
  EXPECT_EQ(lineFor("a\r\nb\t\x01\x7f"), head + "a\\r\\nb\\t\\x01\\x7f\n");
  const std::string persian = "\u062e";  // two bytes
  std::string letters;
  for (int i = 0; i < 9000; ++i) letters += persian;
  // 9000 letters are 18000 bytes, over the limit of 16384, so 8192 letters stay. The limit counts
  // the value alone, not the words before it.
  EXPECT_EQ(lineFor(letters), head + letters.substr(0, 16 * 1024) + "... (cut)\n")
      << "16 KiB is an even number of two-byte letters";
  // The leading "a" shifts the letters by one byte: 1 + 2 * 8191 = 16383 bytes fit, and the next
  // letter would straddle the limit.
  EXPECT_EQ(lineFor("a" + letters), head + "a" + letters.substr(0, 16 * 1024 - 2) + "... (cut)\n")
      << "the split letter is left out whole";
  EXPECT_EQ(lineFor(std::string(16 * 1024, 'x')), head + std::string(16 * 1024, 'x') + "\n") << "at the limit, whole";
}

TEST(LauncherLog, ConcurrentWritersNeverInterleaveLines) {
  TempDir dir;
  LauncherLog log;
  ASSERT_TRUE(log.open(dir.path()));
  constexpr int kThreads = 4;
  constexpr int kLines = 300;
  std::vector<std::thread> writers;
  // Each thread captures its own copy of t, because the loop goes on changing it while the threads
  // run; the log is shared by reference.
  for (int t = 0; t < kThreads; ++t)
    writers.emplace_back([&, t] {
      // A long run of one letter per thread, such as "writer-2-ccc...", makes a piece of another
      // thread's line visible.
      const std::string text = "writer-" + std::to_string(t) + "-" + std::string(200, 'a' + t);
      for (int i = 0; i < kLines; ++i) log.browserSelected(text, "generic", false);
    });
  // The writers must be done before close, or their remaining lines would be dropped.
  for (auto& w : writers) w.join();
  log.close();

  const std::string content = *readWholeFile(dir.file("launcher.log"));
  size_t lines = 0;
  for (size_t start = 0; start < content.size(); ++lines) {
    const size_t end = content.find('\n', start);
    // A last line without its line break fails here instead of being counted.
    ASSERT_NE(end, std::string::npos);
    const std::string line = content.substr(start, end - start);
    const std::string_view head = "selected_browser=writer-";
    ASSERT_TRUE(line.starts_with(head)) << line;
    // One digit is enough to tell the writers apart as long as kThreads is at most ten.
    const int t = line[head.size()] - '0';
    EXPECT_EQ(line, "selected_browser=writer-" + std::to_string(t) + "-" + std::string(200, 'a' + t) +
                        " kind=generic startup_internet=false");
    start = end + 1;
  }
  // 4 * 300 = 1200 lines: none lost, none split. Their order is left open.
  EXPECT_EQ(lines, size_t{kThreads * kLines});
}

TEST(LauncherLog, MissingFolderGivesNoLog) {
  TempDir dir;
  LauncherLog log;
  // open does not create the folder; it has to exist beforehand.
  EXPECT_FALSE(log.open(dir.file("missing")));
  EXPECT_FALSE(log.isOpen());
}

}  // namespace
}  // namespace kestrimora
