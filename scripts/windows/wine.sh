# shellcheck shell=bash
# Windows programs under Wine. Sourced by scripts/windows.sh.

win_wine=/usr/lib/wine/wine64
win_wineserver=/usr/lib/wine/wineserver64
mapfile -t win_wine_environment < <(grep -E '^[A-Z_]+=' cmake/wine.env)

win_wine_env() { # PREFIX: exports the environment of a Wine run in PREFIX
    export WINEPREFIX=$1 "${win_wine_environment[@]}"
}

# Runs a command with a Wine server of the prefix's own, started and booted first (a fresh
# prefix otherwise is set up while the first program waits), and stopped afterwards.
win_with_wine() { # PREFIX COMMAND...
    local prefix=$1 rc=0
    shift
    mkdir -p "$prefix"
    win_wine_env "$prefix"
    "$win_wineserver" -p 2>/dev/null || true # or one of this prefix runs already
    "$win_wine" wineboot --init 2>/dev/null
    "$@" || rc=$?
    "$win_wineserver" -k || true
    "$win_wineserver" -w || true
    unset WINEPREFIX
    return $rc
}
