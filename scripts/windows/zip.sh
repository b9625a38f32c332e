# shellcheck shell=bash
# The Windows zip. Sourced by scripts/windows.sh.

win_zip() { # prints the path of the zip it made
    rm -f "$win_build_dir"/tolvane-*-windows-x86_64.zip
    (cd "$win_build_dir" && cpack -G ZIP >&2)
    echo "$win_build_dir"/tolvane-*-windows-x86_64.zip
}
