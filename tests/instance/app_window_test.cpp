#include "instance/app_window.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "support/fake_windows.h"

namespace kestrimora {
namespace {

using ::testing::ElementsAre;
using testing::FakeWindow;
using testing::FakeWindows;

using Entries = std::vector<std::pair<uint32_t, uint32_t>>;
ProcessSnapshot snapshotOf(Entries entries) {
  return [entries] { return std::optional<Entries>(entries); };
}
const ProcessSnapshot kNoSnapshot = [] { return std::optional<Entries>(); };

TEST(ProcessFamily, GrowsOverTheParentMap) {
  // 10 started 11 and 12; 12 started 13; 20 is unrelated; 30 is the child of
  // an exited 31 that is missing from the snapshot.
  const auto snapshot = snapshotOf({{10, 1}, {11, 10}, {12, 10}, {13, 12}, {20, 1}, {30, 31}});
  EXPECT_EQ(processFamily(10, snapshot), (std::set<uint32_t>{10, 11, 12, 13}));
  EXPECT_EQ(processFamily(31, snapshot), (std::set<uint32_t>{31, 30})) << "an exited root still has its children";
  EXPECT_EQ(processFamily(99, kNoSnapshot), (std::set<uint32_t>{99}));
  // A later entry for the same id replaces the earlier one.
  EXPECT_EQ(processFamily(5, snapshotOf({{6, 5}, {6, 7}})), (std::set<uint32_t>{5}));
}

TEST(ProcessFamily, ReachesAtLeastTenGenerations) {
  Entries chain;
  for (uint32_t generation = 1; generation <= 30; ++generation)
    chain.push_back({1000 - generation, 1000 - generation + 1});
  const auto family = processFamily(1000, snapshotOf(chain));
  for (uint32_t generation = 1; generation <= 10; ++generation) EXPECT_TRUE(family.count(1000 - generation));
}

TEST(AppWindowClass, PrefixAndExactNames) {
  for (const char* name : {"Chrome_WidgetWin", "Chrome_WidgetWin_1", "Chrome_WidgetWin_anything", "MozillaWindowClass"})
    EXPECT_TRUE(appWindowClass(name)) << name;
  for (const char* name : {"chrome_widgetwin_1", "Chrome_Widget", "MozillaWindowClassX", "mozillawindowclass", "", "X"})
    EXPECT_FALSE(appWindowClass(name)) << name;
}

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
  const auto family = snapshotOf({{11, 10}});
  EXPECT_EQ(findAppWindow(10, windows, family), 6u);
  EXPECT_EQ(windows.calls.back(), "visit 6") << "the enumeration stops at the match";
  EXPECT_EQ(findAppWindow(10, windows, kNoSnapshot), 7u) << "without a snapshot only the root's windows";
  EXPECT_EQ(findAppWindow(55, windows, family), 0u);
}

TEST(ValidAndActivate, CheckTheRecordAndRaiseTheWindow) {
  FakeWindows windows;
  windows.windows = {{5, 11, "Chrome_WidgetWin_1", true, 0, true, true}, {6, 11, "Other"}};
  EXPECT_TRUE(validAppHWND(5, 11, windows));
  EXPECT_FALSE(validAppHWND(5, 10, windows)) << "exactly the recorded process";
  EXPECT_FALSE(validAppHWND(6, 11, windows));
  EXPECT_FALSE(validAppHWND(9, 11, windows)) << "closed";
  EXPECT_FALSE(validAppHWND(0, 0, windows));

  EXPECT_TRUE(activateHWND(5, windows));
  EXPECT_THAT(windows.calls, ElementsAre("restore 5", "top 5", "foreground 5"));
  windows.calls.clear();
  EXPECT_TRUE(activateHWND(5, windows));
  EXPECT_THAT(windows.calls, ElementsAre("top 5", "foreground 5")) << "no longer minimised";
  windows.calls.clear();
  EXPECT_FALSE(activateHWND(9, windows));
  EXPECT_FALSE(activateHWND(0, windows));
  EXPECT_TRUE(windows.calls.empty());
  windows.foregroundSucceeds = false;
  EXPECT_FALSE(activateHWND(5, windows));
}

}  // namespace
}  // namespace kestrimora
