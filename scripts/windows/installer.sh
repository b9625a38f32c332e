# shellcheck shell=bash
# The Windows installer, made with NSIS from the same installed folder as the zip, and its
# check under Wine. Sourced by scripts/windows.sh.

win_nsis_quote() { # PATH: the path as an NSIS string holds it ($ is NSIS's own)
    printf '%s' "${1//\$/\$\$}"
}

# What the installer installs and the uninstaller removes: every file of the folder, and
# then its folders, deepest first.
win_installer_lists() { # STAGE FILES REMOVE
    local stage=$1 files=$2 remove=$3 dir f
    : >"$files"
    : >"$remove"
    while IFS= read -r dir; do
        dir=${dir#.} dir=${dir#/}
        printf 'SetOutPath "$INSTDIR%s"\n' "$(win_nsis_quote "${dir:+\\${dir//\//\\}}")" >>"$files"
        while IFS= read -r f; do
            f=${f#./}
            printf 'File "%s"\n' "$(win_nsis_quote "$stage/$f")" >>"$files"
            printf 'Delete "$INSTDIR\\%s"\n' "$(win_nsis_quote "${f//\//\\}")" >>"$remove"
        done < <(cd "$stage" && find "./$dir" -mindepth 1 -maxdepth 1 -type f | sort)
    done < <(cd "$stage" && find . -type d | sort)
    while IFS= read -r dir; do
        printf 'RMDir "$INSTDIR\\%s"\n' "$(win_nsis_quote "${dir//\//\\}")" >>"$remove"
    done < <(cd "$stage" && find . -mindepth 1 -type d -printf '%P\n' | sort -r)
}

# Each step returns on failure: a command substitution, which runs this, ignores set -e.
win_installer() { # prints the path of the installer it made
    local build=$PWD/$win_build_dir version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build/CMakeCache.txt")
    [ -n "$version" ] || return 1
    local stage=$build/installer/stage out=$build/tolvane-$version-windows-x86_64-setup.exe
    rm -rf "$build/installer" "$build"/tolvane-*-setup.exe
    cmake --install "$build" --prefix "$stage" --strip >/dev/null || return 1
    win_installer_lists "$stage" "$build/installer/files.nsh" "$build/installer/remove.nsh" ||
        return 1
    makensis -V2 -WX "-DVERSION=$version" "-DOUTFILE=$out" \
        "-DICON=$build/windows/tolvane.ico" "-DLICENSE=$PWD/LICENSE" \
        "-DCOPYRIGHT=$(grep -m1 '^Copyright ' LICENSE)" \
        "-DSIZE_KB=$(du -sk "$stage" | cut -f1)" \
        "-DFILES=$build/installer/files.nsh" "-DREMOVE=$build/installer/remove.nsh" \
        packaging/windows/installer.nsi >&2 || return 1
    echo "$out"
}

# Under Wine, in a fresh prefix: silent install, and again over it; the files and both
# shortcuts there, the window's working in Documents; the command prompt finds
# tolvane-diff; the installed tolvane-diff.exe prints what the Linux build prints; silent
# uninstall leaves nothing of ours. Run inside win_with_wine.
win_check_installer() { # SETUP ZIP-FOLDER TMP
    local setup=$1 unpacked=$2 tmp=$3 rc=0 f user users dir menu
    for _ in 1 2; do
        "$win_wine" "$setup" /S || { echo "$setup /S failed" >&2; return 1; }
    done
    user=$(id -un)
    users=$WINEPREFIX/drive_c/users/$user
    dir=$users/AppData/Local/Programs/Tolvane
    menu="$users/AppData/Roaming/Microsoft/Windows/Start Menu/Programs"
    while IFS= read -r f; do
        [ -f "$dir/$f" ] || { echo "the installer left out $f" >&2; rc=1; }
    done < <(cd "$unpacked" && find . -type f -printf '%P\n')
    for f in Tolvane.lnk "Tolvane command prompt.lnk"; do
        [ -f "$menu/$f" ] || { echo "the installer made no Start-menu entry $f" >&2; rc=1; }
    done
    [ $rc -eq 0 ] || return 1
    if ! strings -el "$menu/Tolvane.lnk" | grep -qixF "C:\\users\\$user\\Documents"; then
        echo "Tolvane.lnk does not start in Documents:" >&2
        strings -el "$menu/Tolvane.lnk" >&2
        return 1
    fi
    echo "installed twice: $(find "$dir" -type f | wc -l) files in $dir, both Start-menu" \
        "entries, the window's working folder Documents"
    # What the prompt's shortcut runs, then a command in another folder.
    printf '%s\r\n' '@call "%LOCALAPPDATA%\Programs\Tolvane\tolvane-prompt.cmd"' \
        '@cd /d "%TEMP%"' '@tolvane-diff --version' >"$tmp/prompt.cmd"
    local said version
    version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$win_build_dir/CMakeCache.txt")
    said=$("$win_wine" cmd /c "$("$win_wine" winepath -w "$tmp/prompt.cmd" 2>/dev/null)" |
        tr -d '\r')
    if [ "$(tail -n 1 <<<"$said")" != "tolvane-diff $version" ]; then
        echo "the command prompt does not find tolvane-diff:" "$said" >&2
        return 1
    fi
    echo "the command prompt: $(head -n 1 <<<"$said")"
    win_check_diff "$dir/tolvane-diff.exe" "$tmp" || return 1

    "$win_wine" "$dir/uninstall.exe" /S || { echo "uninstall.exe /S failed" >&2; return 1; }
    # It runs on from a copy of itself.
    for _ in $(seq 120); do
        [ -e "$dir" ] || [ -e "$menu/Tolvane.lnk" ] || break
        sleep 0.5
    done
    local left
    left=$(find "$dir" "$menu/Tolvane.lnk" "$menu/Tolvane command prompt.lnk" 2>/dev/null || true)
    if [ -n "$left" ]; then
        echo "the uninstaller left: $left" >&2
        return 1
    fi
    if "$win_wine" reg query 'HKCU\Software\Microsoft\Windows\CurrentVersion\Uninstall\Tolvane' \
        >/dev/null 2>&1; then
        echo "the uninstaller left its registry entry" >&2
        return 1
    fi
    echo "uninstalled: no file, shortcut or registry entry of ours left"
}
