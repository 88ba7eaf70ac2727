/*
 * Checks how the app's window is picked out and raised, using a scripted window list and parent
 * tables in place of the real system. The search walks the windows in order and needs two answers
 * for a match: whether the window's process leads up to the root, and whether its class and state
 * are those of an app frame. These rules are tested first on their own, then together in the
 * search. The fake records the calls made on it, which lets the tests check the order of calls and
 * that nothing more was done.
 */
#include "instance/app_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>

#include "support/fake_windows.h"

namespace kestrimora {
namespace {

using ::testing::ElementsAre;
using testing::FakeWindow;
using testing::FakeWindows;

// A parent lookup over a table of (process, parent) pairs.
ParentLookup parentsOf(std::map<uint32_t, uint32_t> parents) {
  // The table is captured by copy because the lookup outlives this function's parameter.
  return [parents](uint32_t pid) -> std::optional<uint32_t> {
    const auto found = parents.find(pid);
    if (found == parents.end()) return std::nullopt;
    return found->second;
  };
}
const ParentLookup kNoParents = [](uint32_t) { return std::optional<uint32_t>(); };

// The walk goes from the member up: 13 leads to 12 and then to root 10. It must also end when a
// record is missing, as after 30, and when parents form a loop, as 40 and 41 do.
TEST(ProcessFamily, AProcessIsFamilyWhenItsParentsLeadToTheRoot) {
  // 10 started 11 and 12; 12 started 13; 20 is unrelated; 30 is the child of
  // an exited 31, whose record is gone; 40 and 41 name each other.
  const auto parents = parentsOf({{10, 1}, {11, 10}, {12, 10}, {13, 12}, {20, 1}, {30, 31}, {40, 41}, {41, 40}});
  for (uint32_t member : {10, 11, 12, 13}) EXPECT_TRUE(inProcessFamily(10, member, parents)) << member;
  for (uint32_t stranger : {1, 20, 30, 40, 99}) EXPECT_FALSE(inProcessFamily(10, stranger, parents)) << stranger;
  EXPECT_TRUE(inProcessFamily(31, 30, parents)) << "an exited root still has its children";
  EXPECT_TRUE(inProcessFamily(99, 99, kNoParents)) << "the root is always family";
  EXPECT_FALSE(inProcessFamily(12, 10, parents)) << "a parent is not family of its child";
}

// Process 1010 reaches 1000 in exactly ten steps. Process 1011 has an unbroken chain to it as
// well, so only the limit can refuse it.
TEST(ProcessFamily, ReachesTenGenerationsAndNoFurther) {
  std::map<uint32_t, uint32_t> chain;
  for (uint32_t generation = 1; generation <= 30; ++generation) chain[1000 + generation] = 1000 + generation - 1;
  const auto parents = parentsOf(chain);
  for (uint32_t generation = 1; generation <= 10; ++generation)
    EXPECT_TRUE(inProcessFamily(1000, 1000 + generation, parents)) << generation;
  EXPECT_FALSE(inProcessFamily(1000, 1011, parents)) << "eleven generations down";
}

// The Chromium name is matched as a prefix and the Firefox name in full, both with regard to case.
TEST(AppWindowClass, PrefixAndExactNames) {
  for (const char* name : {"Chrome_WidgetWin", "Chrome_WidgetWin_1", "Chrome_WidgetWin_anything", "MozillaWindowClass"})
    EXPECT_TRUE(appWindowClass(name)) << name;
  for (const char* name : {"chrome_widgetwin_1", "Chrome_Widget", "MozillaWindowClassX", "mozillawindowclass", "", "X"})
    EXPECT_FALSE(appWindowClass(name)) << name;
  // Told the browser started, the rule takes that browser's frames alone.
  EXPECT_TRUE(appWindowClass("Chrome_WidgetWin_1", AppFrames::Chromium));
  EXPECT_FALSE(appWindowClass("MozillaWindowClass", AppFrames::Chromium));
  EXPECT_TRUE(appWindowClass("MozillaWindowClass", AppFrames::Firefox));
  EXPECT_FALSE(appWindowClass("Chrome_WidgetWin_1", AppFrames::Firefox));
}

// Windows 2 to 5 belong to the family and each breaks just one rule, so a dropped check would
// return that window's handle instead of 6.
TEST(FindAppWindow, TakesTheFirstWindowThatPassesEveryTest) {
  FakeWindows windows;
  windows.windows = {
      {1, 99},                                        // another process
      {2, 11, "Chrome_WidgetWin_1", false},           // hidden
      {3, 11, "Chrome_WidgetWin_1", true, 7},         // owned popup
      {4, 11, "Chrome_WidgetWin_0", true, 0, false},  // untitled
      {5, 11, "ConsoleWindowClass"},                  // other class
      {6, 11, "Chrome_WidgetWin_1"},                  // the app window, in the child process
      {7, 10, "MozillaWindowClass"},                  // would pass, never examined
  };
  const auto family = [](uint32_t pid) { return pid == 11 ? std::optional<uint32_t>(10) : std::nullopt; };
  EXPECT_EQ(findAppWindow(10, windows, family), 6u);
  EXPECT_EQ(windows.calls.back(), "visit 6") << "the enumeration stops at the match";
  // Process 11 no longer leads to 10, so window 6 is passed over.
  EXPECT_EQ(findAppWindow(10, windows, kNoParents), 7u) << "without parents only the root's windows";
  EXPECT_EQ(findAppWindow(55, windows, family), 0u);
}

TEST(ValidAndActivate, CheckTheRecordAndRaiseTheWindow) {
  FakeWindows windows;
  windows.windows = {{5, 11, "Chrome_WidgetWin_1", true, 0, true, true}, {6, 11, "Other"}};
  EXPECT_TRUE(validAppHWND(5, 11, windows));
  EXPECT_FALSE(validAppHWND(5, 10, windows)) << "exactly the recorded process";
  // The process matches here, but the class is not an app frame's.
  EXPECT_FALSE(validAppHWND(6, 11, windows));
  EXPECT_FALSE(validAppHWND(9, 11, windows)) << "closed";
  EXPECT_FALSE(validAppHWND(0, 0, windows));

  EXPECT_TRUE(activateHWND(5, windows));
  // A minimised window is restored before it is raised; the fake then counts it as restored, so
  // the second activation skips that step.
  EXPECT_THAT(windows.calls, ElementsAre("restore 5", "top 5", "foreground 5"));
  windows.calls.clear();
  EXPECT_TRUE(activateHWND(5, windows));
  EXPECT_THAT(windows.calls, ElementsAre("top 5", "foreground 5")) << "no longer minimised";
  windows.calls.clear();
  EXPECT_FALSE(activateHWND(9, windows));
  EXPECT_FALSE(activateHWND(0, windows));
  // An unknown or zero handle is turned away before any window call is made.
  EXPECT_TRUE(windows.calls.empty());
  windows.foregroundSucceeds = false;
  EXPECT_FALSE(activateHWND(5, windows));
}

}  // namespace
}  // namespace kestrimora
