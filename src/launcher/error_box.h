#pragma once
// The error box: the only way a failure reaches the user, with one of five fixed
// Persian texts. The error's own detail is never shown.
#include <string>

#include "base/one_shot_signal.h"

namespace kestrimora {

// U+200C (zero-width non-joiner) is part of two of the words; it is written as an
// escape so that no editor can drop it unseen.
inline constexpr const char* kDataFolderText = "دسترسی به پوشه برنامه ممکن نیست.";
inline constexpr const char* kMissingBrowserText = "مرورگر Google Chrome یا مرورگر پیش\u200cفرض ویندوز پیدا نشد.";
inline constexpr const char* kIntroServerText = "راه\u200cاندازی صفحه شروع ناموفق بود.";
inline constexpr const char* kProfileFolderText = "امکان دسترسی به پروفایل Chrome وجود ندارد.";
inline constexpr const char* kBrowserStartText = "اجرای پنجره برنامه ناموفق بود.";

// Shows a modal error box with the text and returns once it was dismissed, or
// once `endRequested` is raised (the system asked the launcher to end), which
// closes it.
void message(const std::string& text, const OneShotSignal& endRequested);

}  // namespace kestrimora
