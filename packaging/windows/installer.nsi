; The Windows installer: the programs' folder, installed per user (no administrator) into
; the user's programs folder; Start-menu entries for the window and for a command prompt
; with the programs at hand; an uninstaller that removes every file it installed.
; scripts/windows/installer.sh passes VERSION, OUTFILE, ICON, LICENSE and the lists FILES
; (what to install) and REMOVE (what to remove) made from the staged folder.
Unicode true
Target amd64-unicode
SetCompressor /SOLID lzma
RequestExecutionLevel user
ManifestDPIAware true

!include LogicLib.nsh

!define UNINSTALL_KEY "Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane"
!define WINDOW_LINK "$SMPROGRAMS\Tolvane.lnk"
!define PROMPT_LINK "$SMPROGRAMS\Tolvane command prompt.lnk"

Name "Tolvane ${VERSION}"
OutFile "${OUTFILE}"
InstallDir "$LOCALAPPDATA\Programs\Tolvane"
InstallDirRegKey HKCU "${UNINSTALL_KEY}" InstallLocation
Icon "${ICON}"
UninstallIcon "${ICON}"
LicenseData "${LICENSE}"
ShowInstDetails show

VIProductVersion "${VERSION}.0"
VIAddVersionKey ProductName "Tolvane"
VIAddVersionKey ProductVersion "${VERSION}"
VIAddVersionKey FileVersion "${VERSION}"
VIAddVersionKey FileDescription "Installs Tolvane ${VERSION}"
VIAddVersionKey LegalCopyright "${COPYRIGHT}"

Page license
Page directory
Page instfiles
UninstPage uninstConfirm
UninstPage instfiles

Section
    ; Over an earlier installation, its own uninstaller first removes what it installed, run
    ; in place (_?=) so that this waits for it; it leaves only itself.
    ReadRegStr $0 HKCU "${UNINSTALL_KEY}" InstallLocation
    ${If} $0 != ""
    ${AndIf} ${FileExists} "$0\uninstall.exe"
        ExecWait '"$0\uninstall.exe" /S _?=$0'
        Delete "$0\uninstall.exe"
        RMDir "$0"
    ${EndIf}

    !include "${FILES}"
    WriteUninstaller "$INSTDIR\uninstall.exe"

    ; A shortcut's working folder is the output path: Log to File writes "Diff" there, so
    ; it is the user's Documents, where the user may write.
    SetOutPath "$DOCUMENTS"
    CreateShortcut "${WINDOW_LINK}" "$INSTDIR\tolvane.exe" "" "$INSTDIR\tolvane.exe" 0
    ; The programs' folder first on PATH for that console only: the user's PATH is never
    ; edited.
    CreateShortcut "${PROMPT_LINK}" "$SYSDIR\cmd.exe" '/k ""$INSTDIR\tolvane-prompt.cmd""' \
        "$INSTDIR\tolvane.exe" 0

    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayName "Tolvane"
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayVersion "${VERSION}"
    WriteRegStr HKCU "${UNINSTALL_KEY}" DisplayIcon "$INSTDIR\tolvane.exe"
    WriteRegStr HKCU "${UNINSTALL_KEY}" InstallLocation "$INSTDIR"
    WriteRegStr HKCU "${UNINSTALL_KEY}" UninstallString '"$INSTDIR\uninstall.exe"'
    WriteRegStr HKCU "${UNINSTALL_KEY}" QuietUninstallString '"$INSTDIR\uninstall.exe" /S'
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoModify 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" NoRepair 1
    WriteRegDWORD HKCU "${UNINSTALL_KEY}" EstimatedSize ${SIZE_KB}
SectionEnd

Section Uninstall
    !include "${REMOVE}"
    Delete "$INSTDIR\uninstall.exe"
    RMDir "$INSTDIR"
    Delete "${WINDOW_LINK}"
    Delete "${PROMPT_LINK}"
    DeleteRegKey HKCU "${UNINSTALL_KEY}"
SectionEnd
