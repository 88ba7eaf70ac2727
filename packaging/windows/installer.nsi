; The per-user Windows installer. scripts/release compiles it with makensis and
; these definitions: VERSION (X.Y.Z), PUBLISHER, COPYRIGHT_YEAR, PROGRAM (the built
; kestrimora.exe), OUTFILE, INSTANCE_MUTEX (the launcher's instance mutex) and,
; for a signed release, SIGN_COMMAND (signs the file it is given, in place).
Unicode true
Target amd64-unicode
RequestExecutionLevel user
ManifestDPIAware true
ManifestSupportedOS all
SetCompressor /SOLID lzma

!include MUI2.nsh
!include FileFunc.nsh
!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Kestrimora"

Name "Kestrimora"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Kestrimora"
; An upgrade goes where the program is installed, wherever that was chosen.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Kestrimora ${VERSION}"

!ifdef SIGN_COMMAND
  !finalize '"${SIGN_COMMAND}" "%1"' = 0
  !uninstfinalize '"${SIGN_COMMAND}" "%1"' = 0
!endif

!define MUI_ICON "../../assets/app-icon.ico"
!define MUI_UNICON "../../assets/app-icon.ico"
!define MUI_ABORTWARNING
!define MUI_FINISHPAGE_RUN "$INSTDIR\kestrimora.exe"
!insertmacro MUI_PAGE_COMPONENTS
!insertmacro MUI_PAGE_INSTFILES
!insertmacro MUI_PAGE_FINISH
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES
; The first language is the one used when Windows speaks neither.
!insertmacro MUI_LANGUAGE "English"
!insertmacro MUI_LANGUAGE "Farsi"

LangString ProgramSection ${LANG_ENGLISH} "Kestrimora"
LangString ProgramSection ${LANG_FARSI} "Kestrimora"
LangString DesktopSection ${LANG_ENGLISH} "Desktop shortcut"
LangString DesktopSection ${LANG_FARSI} "میان‌بر روی میز کار"
LangString CloseFirst ${LANG_ENGLISH} "Kestrimora is running. Close its window, then choose Retry."
LangString CloseFirst ${LANG_FARSI} "Kestrimora در حال اجراست. پنجرهٔ آن را ببندید و سپس «تلاش دوباره» را بزنید."
LangString RemoveData ${LANG_ENGLISH} "Also remove your Kestrimora data (browser profile, last page and log)?"
LangString RemoveData ${LANG_FARSI} "داده‌های Kestrimora (نمایهٔ مرورگر، آخرین صفحه و گزارش) هم پاک شود؟"

VIProductVersion "${VERSION}.0"
VIFileVersion "${VERSION}.0"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductName" "Kestrimora"
VIAddVersionKey /LANG=${LANG_ENGLISH} "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "FileDescription" "Kestrimora Setup"
VIAddVersionKey /LANG=${LANG_ENGLISH} "CompanyName" "${PUBLISHER}"
VIAddVersionKey /LANG=${LANG_ENGLISH} "LegalCopyright" "Copyright (C) ${COPYRIGHT_YEAR} ${PUBLISHER}"

; A setup started by an updating launcher (/WAITPID) leaves its exit code in
; "update-setup-result.txt" beside itself (the launcher's data folder), where
; the launcher's next start reads it.
!macro ReportResult code
  ${GetParameters} $R0
  ClearErrors
  ${GetOptions} $R0 "/WAITPID=" $R1
  ${IfNot} ${Errors}
    FileOpen $R2 "$EXEDIR\update-setup-result.txt" w
    FileWrite $R2 "${code}"
    FileClose $R2
  ${EndIf}
!macroend

; Files in use are not replaced or deleted under a running launcher: the user
; is asked to close it, and a silent run ends with exit code 3, changing nothing.
!macro RefuseWhileRunning
  ${Do}
    System::Call 'kernel32::OpenMutexW(i 0x00100000, i 0, w "${INSTANCE_MUTEX}") p .r0'
    ${If} $0 P= 0
      ${Break}
    ${EndIf}
    System::Call 'kernel32::CloseHandle(p r0)'
    ${If} ${Silent}
      !ifndef __UNINSTALL__
        !insertmacro ReportResult 3
      !endif
      SetErrorLevel 3
      Quit
    ${EndIf}
    ${If} ${Cmd} `MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "$(CloseFirst)" IDCANCEL`
      Quit
    ${EndIf}
  ${Loop}
!macroend

Section "!$(ProgramSection)" SecProgram
  SectionIn RO
  SetOutPath "$INSTDIR"
  ; The new program is written beside the old one and takes its place in one
  ; step, so that a setup cut off at any moment leaves a program that starts.
  File "/oname=kestrimora.exe.new" "${PROGRAM}"
  System::Call 'kernel32::MoveFileExW(w "$INSTDIR\kestrimora.exe.new", w "$INSTDIR\kestrimora.exe", i 9) i .r0'
  ${If} $0 == 0
    Delete "$INSTDIR\kestrimora.exe.new"
    SetErrorLevel 2
    Abort
  ${EndIf}
  WriteUninstaller "$INSTDIR\uninstall.exe"
  ; The working folder is $OUTDIR, the program's folder.
  CreateShortcut "$SMPROGRAMS\Kestrimora.lnk" "$INSTDIR\kestrimora.exe" "" "$INSTDIR\kestrimora.exe" 0
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Kestrimora"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "${PUBLISHER}"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\kestrimora.exe,0"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
  WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
  WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
  ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
  WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" $0
SectionEnd

Section /o "$(DesktopSection)" SecDesktop
  SetOutPath "$INSTDIR"
  CreateShortcut "$DESKTOP\Kestrimora.lnk" "$INSTDIR\kestrimora.exe" "" "$INSTDIR\kestrimora.exe" 0
SectionEnd

; A launcher that updates itself starts this setup as it ends, with
; /WAITPID=<its process id>: nothing is written until that process has gone (a
; minute at most), so that its executable is free to be replaced.
!macro WaitForLauncherProcess
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/WAITPID=" $1
  ${IfNot} ${Errors}
    IntOp $1 $1 + 0
    System::Call 'kernel32::OpenProcess(i 0x00100000, i 0, i r1) p .r2'
    ${If} $2 P<> 0
      System::Call 'kernel32::WaitForSingleObject(p r2, i 60000)'
      System::Call 'kernel32::CloseHandle(p r2)'
    ${EndIf}
  ${EndIf}
!macroend

Function .onInit
  !insertmacro WaitForLauncherProcess
  !insertmacro RefuseWhileRunning
  ; A desktop shortcut when asked for (/DESKTOPSHORTCUT in a silent run) or when
  ; an earlier install made one, so that an upgrade keeps it current.
  ${GetParameters} $0
  ClearErrors
  ${GetOptions} $0 "/DESKTOPSHORTCUT" $1
  ${IfNot} ${Errors}
  ${OrIf} ${FileExists} "$DESKTOP\Kestrimora.lnk"
    SectionSetFlags ${SecDesktop} ${SF_SELECTED}
  ${EndIf}
FunctionEnd

Function .onInstSuccess
  !insertmacro ReportResult 0
FunctionEnd

Function .onInstFailed
  !insertmacro ReportResult 2
FunctionEnd

Function un.onInit
  !insertmacro RefuseWhileRunning
FunctionEnd

Section "Uninstall"
  Delete "$INSTDIR\kestrimora.exe"
  ; Left behind by a setup that was cut off before it put the new program in place.
  Delete "$INSTDIR\kestrimora.exe.new"
  Delete "$INSTDIR\uninstall.exe"
  RMDir "$INSTDIR"
  Delete "$SMPROGRAMS\Kestrimora.lnk"
  Delete "$DESKTOP\Kestrimora.lnk"
  DeleteRegKey HKCU "${UNINSTALL_KEY}"
  ; The user's data stays unless they ask for it to go; a silent uninstall keeps it.
  ${If} ${Cmd} `MessageBox MB_YESNO|MB_DEFBUTTON2|MB_ICONQUESTION "$(RemoveData)" /SD IDNO IDYES`
    RMDir /r "$LOCALAPPDATA\Kestrimora"
  ${EndIf}
SectionEnd
