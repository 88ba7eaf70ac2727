#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "base/wide.h"
#include "launcher/error_box.h"

namespace kestrimora {
namespace {

struct SeenBox {
  std::wstring text;
  LONG_PTR style = 0;
  bool found = false;
};

// Finds the box by its caption, reads its text, and presses OK.
SeenBox dismissBox() {
  SeenBox seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND box = FindWindowW(L"#32770", L"Kestrimora")) {
      seen.found = true;
      wchar_t text[512] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 512);  // the static text control of a message box
      seen.text = text;
      PostMessageW(box, WM_COMMAND, IDOK, 0);
      return seen;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return seen;
}

TEST(ErrorBox, ShowsTheExactTextUntilDismissed) {
  for (const char* text : {kMissingBrowserText, kIntroServerText}) {
    SeenBox seen;
    std::thread closer([&] { seen = dismissBox(); });
    message(text);  // returns only once the box was dismissed
    closer.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(narrow(seen.text), text);
  }
}

}  // namespace
}  // namespace kestrimora
