#include "base/utf.h"
#include "base/win32_procs.h"
#include "launcher/data_folder.h"
#include "launcher/error_box.h"

namespace kestrimora {

void message(const std::string& text) {
  constexpr uintptr_t kErrorIconOk = 16;  // MB_ICONERROR | MB_OK
  const auto body = utf16(text);
  const auto caption = utf16(kProductName);
  // A failing box is treated as dismissed: the result is not looked at.
  win32::call(win32::Proc::MessageBoxW, uintptr_t{0}, body ? body->c_str() : nullptr, caption->c_str(), kErrorIconOk);
}

}  // namespace kestrimora
