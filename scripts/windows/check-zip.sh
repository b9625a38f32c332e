# shellcheck shell=bash
# The zip's check: its files, and its programs under Wine; then the installer's, against the
# zip's files. Sourced by scripts/windows.sh.

# The zip as a user gets it: unpacked into an empty folder, its programs run under Wine in
# a fresh prefix with nothing on the DLL search path but the folder itself.
win_check_zip() { # ZIP SETUP
    local zip=$1 setup=$2 tmp dir f rc=0
    tmp=$(mktemp -d)
    unzip -q "$zip" -d "$tmp/unpacked"
    dir=$(echo "$tmp"/unpacked/tolvane-*/)
    for f in tolvane.exe tolvane-diff.exe tolvane-exports.exe tolvane-check.exe \
        Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
        platforms/qwindows.dll styles/qwindowsvistastyle.dll tolvane-prompt.cmd \
        licenses/tolvane.txt licenses/qt6-base.txt licenses/llvm-toolchain-14.txt \
        licenses/rapidjson.txt \
        licenses/common/LGPL-3.txt; do
        [ -f "$dir/$f" ] || { echo "$zip has no $f" >&2; rc=1; }
    done
    echo "$zip: $(unzip -Z1 "$zip" | grep -cv '/$') files, $(du -h "$zip" | cut -f1)"
    # The version is the folder's name: tolvane-VERSION-windows-x86_64.
    local version=${dir%/}
    version=${version##*/tolvane-} version=${version%-windows-*}
    if [ $rc -eq 0 ]; then
        scripts/windows/check-pe.py "$version" "$dir" || rc=1
    fi
    if [ $rc -eq 0 ]; then
        (unset WINEPATH &&
            win_with_wine "$tmp/wine" win_check_diff "$dir/tolvane-diff.exe" "$tmp") || rc=1
    fi
    if [ $rc -eq 0 ]; then
        (unset WINEPATH && win_check_window "$tmp/wine" "$dir/tolvane.exe" "$tmp") || rc=1
    fi
    if [ $rc -eq 0 ]; then
        (unset WINEPATH &&
            win_with_wine "$tmp/wine-setup" win_check_installer "$setup" "$dir" "$tmp") || rc=1
    fi
    rm -rf "$tmp"
    return $rc
}

# The first GUI program of a Wine session starts the desktop process, which keeps the
# display it found: so no server of the prefix may run yet, and each check starts the
# program inside a virtual X server of its own.
win_check_window() { # PREFIX EXE TMP
    local root=$PWD rc=0 check
    win_wine_env "$1"
    for check in smoke_exit check_findwindow; do
        (cd "$3" && "$root/tests/$check.sh" "$win_wine" "$2") || rc=$?
        "$win_wineserver" -k 2>/dev/null || true
        "$win_wineserver" -w || true
        [ $rc -eq 0 ] || break
    done
    unset WINEPREFIX
    [ $rc -eq 0 ] && echo "tolvane.exe: window Tolvane shown and closed; its Find window stays above it"
    return $rc
}

# tolvane-diff.exe must print what the Linux build prints, byte for byte, exit status included.
win_check_diff() { # EXE TMP
    local exe=$1 tmp=$2 fixtures=$PWD/$win_build_dir/tests/fixtures
    win_build_linux_diff || return 1
    local linux=$win_linux_diff pair a b rc_linux rc_windows
    for pair in sample-i686:newer-i686 sample-x86_64:newer-x86_64 newer-x86_64:sample-i686; do
        a=${pair%:*}.dll b=${pair#*:}.dll
        rc_linux=0 rc_windows=0
        (cd "$fixtures" && "$linux" "$a" "$b") >"$tmp/linux.out" || rc_linux=$?
        (cd "$fixtures" && "$win_wine" "$exe" "$a" "$b") >"$tmp/windows.out" || rc_windows=$?
        if ! cmp "$tmp/linux.out" "$tmp/windows.out" || [ $rc_linux -ne $rc_windows ]; then
            echo "tolvane-diff.exe $a $b: not what the Linux build prints" \
                "(exit $rc_windows, not $rc_linux)" >&2
            diff "$tmp/linux.out" "$tmp/windows.out" >&2 || true
            return 1
        fi
        echo "tolvane-diff.exe $a $b: same output as on Linux (exit $rc_windows)"
    done
}
