# shellcheck shell=bash
# Windows programs under Wine. Sourced by scripts/windows.sh.

win_wine=/usr/lib/wine/wine64
win_wineserver=/usr/lib/wine/wineserver64

# Runs a command with a Wine server of the prefix's own, started and booted first (a fresh
# prefix otherwise is set up while the first program waits), and stopped afterwards.
win_with_wine() { # PREFIX COMMAND...
    local prefix=$1 rc=0
    shift
    mkdir -p "$prefix"
    export WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    "$win_wineserver" -p 2>/dev/null || true # or one of this prefix runs already
    "$win_wine" wineboot --init 2>/dev/null
    "$@" || rc=$?
    "$win_wineserver" -k || true
    "$win_wineserver" -w || true
    unset WINEPREFIX
    return $rc
}
