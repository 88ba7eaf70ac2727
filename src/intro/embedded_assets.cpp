/*
 * Places three media files in the executable's read-only data and finds them by name. Each macro
 * use emits the bytes between two labels and declares those labels to C++; the lookup turns each
 * pair into a view, so nothing is copied and the bytes last as long as the program.
 */
#include "intro/embedded_assets.h"

#include <array>
#include <utility>

// The assembler copies each file into the read-only data of the object, between
// two labels; KESTRIMORA_ASSETS_DIR is set by the build.
#ifdef _WIN32
#define KESTRIMORA_RODATA ".section .rdata,\"dr\"\n"
#else
#define KESTRIMORA_RODATA ".section .rodata\n"
#endif
// The end label stands before the extra zero byte, so end minus begin is the exact file size.
// Without the closing .text, whatever is assembled next would land in the read-only section.
#define KESTRIMORA_INCBIN(symbol, file)           \
  asm(KESTRIMORA_RODATA                           \
      ".balign 16\n"                              \
      ".global " #symbol "_begin\n" #symbol       \
      "_begin:\n"                                 \
      ".incbin \"" KESTRIMORA_ASSETS_DIR "/" file \
      "\"\n"                                      \
      ".global " #symbol "_end\n" #symbol         \
      "_end:\n"                                   \
      ".byte 0\n"                                 \
      ".text\n");                                 \
  extern "C" const char symbol##_begin[];         \
  extern "C" const char symbol##_end[];

KESTRIMORA_INCBIN(kestrimora_icon_ico, "icon.ico")
KESTRIMORA_INCBIN(kestrimora_splash_jpg, "splash.jpg")
KESTRIMORA_INCBIN(kestrimora_splash_mp4, "splash.mp4")

namespace kestrimora {

std::optional<std::string_view> embeddedAsset(std::string_view name) {
  const auto span = [](const char* begin, const char* end) {
    return std::string_view(begin, static_cast<size_t>(end - begin));
  };
  const std::array<std::pair<std::string_view, std::string_view>, 3> assets{{
      {"icon.ico", span(kestrimora_icon_ico_begin, kestrimora_icon_ico_end)},
      {"splash.jpg", span(kestrimora_splash_jpg_begin, kestrimora_splash_jpg_end)},
      {"splash.mp4", span(kestrimora_splash_mp4_begin, kestrimora_splash_mp4_end)},
  }};
  // The match is exact: "Icon.ico" or "/icon.ico" finds nothing.
  for (const auto& [assetName, bytes] : assets)
    if (assetName == name) return bytes;
  return std::nullopt;
}

}  // namespace kestrimora
