; Pellaro's installer for Windows, made by makensis (scripts/windows/build.sh):
; a per-user install without administrator rights, under
; %LOCALAPPDATA%\Programs\Pellaro, with a Start menu entry and an entry in the
; list of installed programs. The records are not the program's: they live in
; %APPDATA%\Pellaro, which neither an upgrade nor the uninstaller touches.
;
; build.sh defines VERSION, STAGE (the unpacked program), FILES (an include
; file with the macros InstallFiles and UninstallFiles, one line per file of
; STAGE), ICON, MARKER (the marker's name, as the program looks for it) and
; OUTFILE.

; 64-bit like the program it installs, and Unicode for the Chinese texts.
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include MUI2.nsh
!include LogicLib.nsh
!include FileFunc.nsh
!include ${FILES}

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Pellaro"
!define RUN_KEY "Software\Microsoft\Windows\CurrentVersion\Run"

Name "Pellaro"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Pellaro"
; An upgrade goes where the last install went.
InstallDirRegKey HKCU "${UNINSTALL_KEY}" "InstallLocation"
BrandingText "Pellaro ${VERSION}"
ShowInstDetails hide
ShowUninstDetails hide

VIProductVersion "${VERSION}.0"
VIAddVersionKey /LANG=2052 "ProductName" "Pellaro"
VIAddVersionKey /LANG=2052 "FileDescription" "Pellaro 安装程序"
VIAddVersionKey /LANG=2052 "FileVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "ProductVersion" "${VERSION}"
VIAddVersionKey /LANG=2052 "LegalCopyright" "Pellaro"

!define MUI_ICON "${ICON}"
!define MUI_UNICON "${ICON}"
!define MUI_ABORTWARNING

!define MUI_WELCOMEPAGE_TEXT "将在这台电脑上为当前用户安装 Pellaro ${VERSION}，不需要管理员权限。$\r$\n$\r$\n记录保存在 %APPDATA%\Pellaro 文件夹里；以后升级或卸载 Pellaro 都不会删除它们。$\r$\n$\r$\n如果 Pellaro 正在运行，请先退出它（包括托盘里的图标）。"
!insertmacro MUI_PAGE_WELCOME
!insertmacro MUI_PAGE_DIRECTORY
!insertmacro MUI_PAGE_INSTFILES
!define MUI_FINISHPAGE_RUN "$INSTDIR\pellaro.exe"
!define MUI_FINISHPAGE_RUN_TEXT "启动 Pellaro"
!insertmacro MUI_PAGE_FINISH

!define MUI_UNCONFIRMPAGE_TEXT_TOP "将从这台电脑上卸载 Pellaro。你的记录（%APPDATA%\Pellaro 文件夹里的 Data.txt 等）会保留，不会被删除。"
!insertmacro MUI_UNPAGE_CONFIRM
!insertmacro MUI_UNPAGE_INSTFILES

!insertmacro MUI_LANGUAGE "SimpChinese"

; Pellaro keeps its program file open while it runs, and a running copy
; holds the lock of its data folder: files in use cannot be replaced or
; removed, so the user is asked to quit it first. A silent run cannot ask and
; stops with exit code 2.
!macro RefuseWhileRunning UN
Function ${UN}RefuseWhileRunning
    ${Do}
        StrCpy $0 ""
        ${If} ${FileExists} "$INSTDIR\pellaro.exe"
            ClearErrors
            FileOpen $1 "$INSTDIR\pellaro.exe" a
            ${If} ${Errors}
                StrCpy $0 "running"
            ${Else}
                FileClose $1
            ${EndIf}
        ${EndIf}
        ; The lock of the installed copy's own data folder, held open while
        ; it runs.
        ${If} ${FileExists} "$APPDATA\Pellaro\.pellaro.lock"
            ClearErrors
            FileOpen $1 "$APPDATA\Pellaro\.pellaro.lock" a
            ${If} ${Errors}
                StrCpy $0 "running"
            ${Else}
                FileClose $1
            ${EndIf}
        ${EndIf}
        ${If} $0 == ""
            Return
        ${EndIf}
        MessageBox MB_RETRYCANCEL|MB_ICONEXCLAMATION "Pellaro 正在运行。请先退出它（在它的窗口里选“退出”，或右键托盘图标选“退出”），然后点“重试”。" /SD IDCANCEL IDRETRY again
        SetErrorLevel 2
        Quit
        again:
    ${Loop}
FunctionEnd
!macroend
!insertmacro RefuseWhileRunning ""
!insertmacro RefuseWhileRunning "un."

Function .onInit
    SetShellVarContext current
FunctionEnd

Section "Pellaro"
    SetShellVarContext current
    Call RefuseWhileRunning
    SetOutPath "$INSTDIR"
    ; Over an older version: its own uninstaller removes the files it put
    ; there, so none this version lacks stays behind. /UPGRADE keeps the
    ; 开机时启动 entries and says nothing; _?= runs it in place and waits.
    ${If} ${FileExists} "$INSTDIR\uninstall.exe"
        DetailPrint "升级：先移除旧版本的程序文件"
        ExecWait '"$INSTDIR\uninstall.exe" /S /UPGRADE _?=$INSTDIR'
    ${EndIf}
    !insertmacro InstallFiles
    ; Tells pellaro.exe that it is installed: its records then live in the
    ; user's data folder, not beside it.
    FileOpen $0 "$INSTDIR\${MARKER}" w
    FileWrite $0 "This copy of Pellaro was installed. Its records are in %APPDATA%\Pellaro\Data.txt;$\r$\n"
    FileWrite $0 "pellaro.exe --help names the folder, and --data-folder chooses another.$\r$\n"
    FileClose $0
    WriteUninstaller "$INSTDIR\uninstall.exe"

    CreateShortCut "$SMPROGRAMS\Pellaro.lnk" "$INSTDIR\pellaro.exe" "" "$INSTDIR\pellaro.exe" 0 \
        "" "" "Pellaro：提醒哪些订单今天需要确认"

    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayName" "Pellaro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayVersion" "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "Publisher" "Pellaro"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "DisplayIcon" "$INSTDIR\pellaro.exe,0"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "InstallLocation" "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" "UninstallString" '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" "QuietUninstallString" '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoModify" 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "NoRepair" 1
    ${GetSize} "$INSTDIR" "/S=0K" $0 $1 $2
    IntFmt $0 "0x%08X" $0
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" "EstimatedSize" "$0"
SectionEnd

Function un.onInit
    SetShellVarContext current
FunctionEnd

; Removes the 开机时启动 entries that start this installed copy (one per data
; folder), and no other program's.
Function un.RemoveAutostart
    StrCpy $3 '"$INSTDIR\pellaro.exe"'
    StrLen $4 $3
    StrCpy $0 0
    ${Do}
        EnumRegValue $1 HKCU "${RUN_KEY}" $0
        ${If} $1 == ""
            ${Break}
        ${EndIf}
        ReadRegStr $2 HKCU "${RUN_KEY}" $1
        StrCpy $2 $2 $4
        ${If} $2 == $3
            DeleteRegValue HKCU "${RUN_KEY}" $1
        ${Else}
            IntOp $0 $0 + 1
        ${EndIf}
    ${Loop}
FunctionEnd

Section "Uninstall"
    SetShellVarContext current
    Call un.RefuseWhileRunning
    !insertmacro UninstallFiles
    Delete "$INSTDIR\${MARKER}"
    ; A newer version's installer runs this first, to clear the old files
    ; before it puts its own: the rest stays as it is.
    ${GetParameters} $0
    ClearErrors
    ${GetOptions} $0 "/UPGRADE" $1
    ${IfNot} ${Errors}
        Return
    ${EndIf}
    Call un.RemoveAutostart
    Delete "$SMPROGRAMS\Pellaro.lnk"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
    DetailPrint "你的记录保留在 $APPDATA\Pellaro 里，没有删除。"
    MessageBox MB_OK|MB_ICONINFORMATION "Pellaro 已卸载。$\r$\n$\r$\n你的记录仍保存在 $APPDATA\Pellaro 文件夹里，没有删除；重新安装 Pellaro 后会继续使用它们。不再需要时，可以自己删除这个文件夹。" /SD IDOK
SectionEnd
