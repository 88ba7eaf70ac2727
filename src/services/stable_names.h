#pragma once
// Names that something outside this build relies on: files a later or earlier
// copy of the launcher reads, kernel objects that another copy opens, and what
// the site's gateway expects. Changing one breaks that reader, so each says who
// it is. The log's wordings live with the log (services/launcher_log.cpp).
#include "services/release_names.h"

namespace kestrimora {

// The data folder's name; users and support staff know it.
inline constexpr const char* kProductName = "Kestrimora";

// The class of the browser's windows on a Linux desktop (X11's WM_CLASS): the
// desktop entry names it as its StartupWMClass, so that the dock and the task
// switcher show the running window as Kestrimora's.
inline constexpr const char* kWindowClassName = "Kestrimora";

// Files in the data folder, read back by the next run and by other copies.
inline constexpr const char* kLogFileName = "launcher.log";
inline constexpr const char* kStateFileName = "running-window-v5.json";  // read by a second start
inline constexpr const char* kLastVisitedFileName = "last-visited-url.txt";
inline constexpr const char* kProfileFolderName = "BrowserProfile";  // the browser's own data lives in it
inline constexpr const char* kUpdateRecordFileName = "update-record.json";
inline constexpr const char* kUpdateInstallerFileName = "update-setup.exe";  // a verified installer waits here
// The signed manifest that vouches for it, and its signature (this name plus ".sig").
inline constexpr const char* kUpdateManifestFileName = "update-setup.json";
// The signed manifest or list record that last carried the site owner's
// gateway mirrors and feed addresses, with its signature in the same file.
inline constexpr const char* kGatewayListFileName = "gateway-list.signed";
// Where earlier versions kept that manifest, and its signature (this name plus
// ".sig"); read once, moved into the file above.
inline constexpr const char* kEarlierGatewayListFileName = "gateway-list.json";
// When the resolvers were last asked for the list record (seconds since the
// Unix epoch), so that the background asks them at most once a day.
inline constexpr const char* kListAskedFileName = "gateway-list-asked.txt";
// The gateway mirror that gave the last online start its target, asked first
// by the next start.
inline constexpr const char* kGatewayDoorFileName = "gateway-door.txt";
// The exit code that the setup leaves beside itself (the installer writes this name).
inline constexpr const char* kUpdateSetupResultFileName = "update-setup-result.txt";

// Kernel objects shared with other copies of the launcher in the session (the
// instance mutex, which the installer waits on too, comes from the build's
// defaults).
inline constexpr const wchar_t* kActivationEventName = L"Local\\KestrimoraDesktopActivate2026V5";

// The query parameter the site's gateway expects to vary on every request.
inline constexpr const char* kGatewayRefreshParameter = "_ks_gateway_refresh";

}  // namespace kestrimora
