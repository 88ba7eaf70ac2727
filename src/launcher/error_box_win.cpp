#include "base/utf.h"
#include "base/win32_procs.h"
#include "services/data_folder.h"
#include "launcher/error_box.h"

namespace kestrimora {

// Windows sends no request to end a program that has no window of its own; the
// box is left to the user.
void message(const std::string& text, const OneShotSignal&) {
  const auto body = utf16(text);
  const auto caption = utf16(kProductName);
  // A failing box is treated as dismissed: the result is not looked at. The
  // Persian text reads right to left and is aligned right, so that a sentence
  // holding a Latin name keeps its order and its full stop lands on its left.
  win32::MessageBoxW(nullptr, body ? reinterpret_cast<const wchar_t*>(body->c_str()) : nullptr,
                     reinterpret_cast<const wchar_t*>(caption->c_str()),
                     MB_ICONERROR | MB_OK | MB_RTLREADING | MB_RIGHT);
}

}  // namespace kestrimora
