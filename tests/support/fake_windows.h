/*
 * Answers window queries from a list that a test fills, so that an algorithm can run against a
 * chosen window order without a desktop. Enumeration steps and the calls that act on a window are
 * logged in order, while plain queries leave no entry. A handle missing from the list gets zero,
 * false or empty answers.
 */
#pragma once
// A scripted window system for the window algorithms: a list of windows in
// enumeration order, and a log of every call made.
#include <map>
#include <string>
#include <vector>

#include "instance/window_system.h"

namespace kestrimora::testing {

struct FakeWindow {
  uintptr_t handle;
  uint32_t pid;
  std::string className = "Chrome_WidgetWin_1";
  bool visible = true;
  uintptr_t owner = 0;
  bool titled = true;
  bool minimized = false;
};

class FakeWindows final : public WindowSystem {
 public:
  std::vector<FakeWindow> windows;
  std::vector<std::string> calls;
  bool foregroundSucceeds = true;

  void enumWindows(const std::function<bool(uintptr_t)>& visit) override {
    for (const FakeWindow& w : windows) {
      // Logged before the callback runs, so the window that ends the walk appears too.
      calls.push_back("visit " + std::to_string(w.handle));
      if (!visit(w.handle)) return;
    }
  }
  uint32_t ownerProcess(uintptr_t h) override { return find(h) ? find(h)->pid : 0; }
  bool visible(uintptr_t h) override { return find(h) && find(h)->visible; }
  uintptr_t ownerWindow(uintptr_t h) override { return find(h) ? find(h)->owner : 0; }
  std::string className(uintptr_t h) override { return find(h) ? find(h)->className : ""; }
  bool titled(uintptr_t h) override { return find(h) && find(h)->titled; }
  bool exists(uintptr_t h) override { return find(h) != nullptr; }
  bool minimized(uintptr_t h) override { return find(h) && find(h)->minimized; }
  void restore(uintptr_t h) override {
    calls.push_back("restore " + std::to_string(h));
    if (find(h)) find(h)->minimized = false;
  }
  void bringToTop(uintptr_t h) override { calls.push_back("top " + std::to_string(h)); }
  // Logs the attempt even when it is set to fail, and leaves the list unchanged.
  bool setForeground(uintptr_t h) override {
    calls.push_back("foreground " + std::to_string(h));
    return foregroundSucceeds;
  }

 private:
  // The first match wins, and the pointer is good only until the vector changes.
  FakeWindow* find(uintptr_t h) {
    for (FakeWindow& w : windows)
      if (w.handle == h) return &w;
    return nullptr;
  }
};

}  // namespace kestrimora::testing
