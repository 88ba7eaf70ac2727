// The executable's resources: the 128-pixel page icon as its only icon, the
// application manifest, and the version in English (US) and Persian.
#include <gtest/gtest.h>
#include <windows.h>

#include <string>
#include <vector>

#include "base/wide.h"
#include "intro/embedded_assets.h"
#include "support/exe_resources_win.h"
#include "support/win_child.h"

namespace kestrimora {
namespace {

struct Resource {
  std::wstring type;
  std::wstring name;
  WORD language;
};

// A resource id may be a small integer stored in the pointer itself, which must not be read as a
// string. Such an id becomes "#" and its number, so RT_ICON gives "#3"; a real name is copied.
std::wstring idText(LPCWSTR id) {
  return IS_INTRESOURCE(id) ? L"#" + std::to_wstring(reinterpret_cast<uintptr_t>(id)) : std::wstring(id);
}

TEST(IconResource, IsTheOnlyIconBesideTheManifestAndTheVersion) {
  // Mapped for its resources only, so none of the program's code runs.
  HMODULE exe = LoadLibraryExW(wide(testing::inBuildFolder("kestrimora.exe")).c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(exe, nullptr);
  std::vector<Resource> found;
  // Walks types, then the names of each type, then the languages of each name. The callbacks are
  // plain function pointers and cannot capture, so the address of found travels through the
  // LONG_PTR argument. Returning TRUE keeps each enumeration going.
  EnumResourceTypesW(
      exe,
      [](HMODULE module, LPWSTR type, LONG_PTR list) -> BOOL {
        EnumResourceNamesW(
            module, type,
            [](HMODULE module, LPCWSTR type, LPWSTR name, LONG_PTR list) -> BOOL {
              EnumResourceLanguagesW(
                  module, type, name,
                  [](HMODULE, LPCWSTR type, LPCWSTR name, WORD language, LONG_PTR list) -> BOOL {
                    reinterpret_cast<std::vector<Resource>*>(list)->push_back({idText(type), idText(name), language});
                    return TRUE;
                  },
                  list);
              return TRUE;
            },
            list);
        return TRUE;
      },
      reinterpret_cast<LONG_PTR>(&found));
  // Stops the test before the indexing below could run past the end. With each of the four types
  // expected once, this also rules out a second icon.
  ASSERT_EQ(found.size(), 4u);
  EXPECT_EQ(found[0].type, L"#3");   // RT_ICON
  EXPECT_EQ(found[1].type, L"#14");  // RT_GROUP_ICON
  EXPECT_EQ(found[2].type, L"#16");  // RT_VERSION
  EXPECT_EQ(found[3].type, L"#24");  // RT_MANIFEST
  for (const Resource& r : found) {
    EXPECT_EQ(r.name, L"#1");
    // The Persian texts are a second string table inside the one version resource, so they add no
    // resource of another language here.
    EXPECT_EQ(r.language, 0x0409);
  }

  // The icon image is the very PNG of the page icon's 128-pixel entry.
  HRSRC icon = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_ICON);
  ASSERT_NE(icon, nullptr);
  // This view points into the mapped module, so FreeLibrary has to wait until the comparisons are
  // done.
  const std::string_view image(static_cast<const char*>(LockResource(LoadResource(exe, icon))),
                               SizeofResource(exe, icon));
  const std::string_view ico = *embeddedAsset("icon.ico");
  const auto le32 = [&](size_t at) { return *reinterpret_cast<const uint32_t*>(ico.data() + at); };
  // The sixth entry starts at 6 + 80 = 86, which puts its length at 94 and its offset at 98.
  const size_t lastEntry = 6 + 16 * 5;
  EXPECT_EQ(image, ico.substr(le32(lastEntry + 12), le32(lastEntry + 8)));

  HRSRC group = FindResourceW(exe, MAKEINTRESOURCEW(1), RT_GROUP_ICON);
  ASSERT_NE(group, nullptr);
  // The group has a 6-byte header with the count at 4. Its first entry starts at 6, with the bit
  // depth 6 bytes in.
  const auto* dir = static_cast<const unsigned char*>(LockResource(LoadResource(exe, group)));
  EXPECT_EQ(dir[4], 1);    // one entry
  EXPECT_EQ(dir[6], 128);  // width
  EXPECT_EQ(dir[7], 128);  // height
  EXPECT_EQ(dir[12], 32);  // bits per pixel
  FreeLibrary(exe);
}

// The version resource, read back as Explorer and "Apps" read it.
TEST(VersionResource, NamesTheReleaseInEnglishAndPersian) {
  const testing::VersionInfo version(testing::inBuildFolder("kestrimora.exe"));
  ASSERT_TRUE(version.loaded());
  // A table is named by language and code page in hex: 0409 is English (US), 0429 is Persian, and
  // 04b0 is 1200, Unicode.
  for (const std::wstring table : {L"040904b0", L"042904b0"}) {
    EXPECT_EQ(version.text(table, L"ProductName"), "Kestrimora");
    EXPECT_EQ(version.text(table, L"ProductVersion"), "1.0.0");
    EXPECT_EQ(version.text(table, L"FileVersion"), "1.0.0");
    EXPECT_EQ(version.text(table, L"OriginalFilename"), "kestrimora.exe");
    EXPECT_EQ(version.text(table, L"CompanyName"), "Kestrimora");
    EXPECT_EQ(version.text(table, L"LegalCopyright"), "Copyright (C) 2026 Kestrimora");
  }
  EXPECT_EQ(version.text(L"042904b0", L"FileDescription"), "برنامه Kestrimora");
  ASSERT_NE(version.fixed(), nullptr);
  // Each field packs two 16-bit numbers with the higher part first, so 1.0 is 0x00010000.
  EXPECT_EQ(version.fixed()->dwFileVersionMS, 0x00010000u);  // 1.0
  EXPECT_EQ(version.fixed()->dwFileVersionLS, 0x00000000u);  // .0.0
}

TEST(ManifestResource, AsksForNoElevationAndCommonControls6) {
  const std::string manifest = testing::manifestResource(testing::inBuildFolder("kestrimora.exe"));
  // These are searched for in the raw text, so quoting, spacing and attribute order in the
  // manifest matter.
  for (const char* part : {"level=\"asInvoker\"", "PerMonitorV2", "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",
                           "Microsoft.Windows.Common-Controls\" version=\"6.0.0.0\""})
    EXPECT_NE(manifest.find(part), std::string::npos) << part;
}

}  // namespace
}  // namespace kestrimora
