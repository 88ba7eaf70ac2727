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
  bool errorIcon = false;  // the system's error icon is shown
  bool okOnly = false;     // an OK button, and no other
  bool found = false;
};

bool shownButton(HWND box, int id) {
  const HWND button = GetDlgItem(box, id);
  return button && IsWindowVisible(button);
}

// The icon control of a message box: id 20 on Windows, 1088 in Wine's template.
bool showsErrorIcon(HWND box) {
  const HICON error = LoadIconW(nullptr, IDI_HAND);
  for (int id : {20, 1088})
    if (GetDlgItem(box, id) && reinterpret_cast<HICON>(SendDlgItemMessageW(box, id, STM_GETICON, 0, 0)) == error)
      return true;
  return false;
}

// Finds the box by its caption, reads its text, icon and buttons, and presses OK.
SeenBox dismissBox() {
  SeenBox seen;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    if (HWND box = FindWindowW(L"#32770", L"Kestrimora")) {
      seen.found = true;
      wchar_t text[512] = {};
      GetDlgItemTextW(box, 0xFFFF, text, 512);  // the static text control of a message box
      seen.text = text;
      seen.errorIcon = showsErrorIcon(box);
      seen.okOnly = shownButton(box, IDOK);
      for (int other : {IDCANCEL, IDABORT, IDRETRY, IDIGNORE, IDYES, IDNO})
        if (shownButton(box, other)) seen.okOnly = false;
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
    const OneShotSignal never;
    message(text, never);  // returns only once the box was dismissed
    closer.join();
    ASSERT_TRUE(seen.found);
    EXPECT_EQ(narrow(seen.text), text);
    EXPECT_TRUE(seen.errorIcon) << "MB_ICONERROR";
    EXPECT_TRUE(seen.okOnly) << "MB_OK";
  }
}

}  // namespace
}  // namespace kestrimora
