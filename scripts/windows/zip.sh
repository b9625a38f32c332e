# shellcheck shell=bash
# The Windows zip. Sourced by scripts/windows.sh.

win_zip() { # prints the path of the zip it made
    rm -f "$win_build_dir"/tolvane-*-windows-x86_64.zip
    # A command substitution runs this, and ignores set -e there.
    (cd "$win_build_dir" && cpack -G ZIP >&2) || return 1
    echo "$win_build_dir"/tolvane-*-windows-x86_64.zip
}
