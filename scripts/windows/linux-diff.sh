# shellcheck shell=bash
# The Linux tolvane-diff, whose output the Windows one must match. Sourced by
# scripts/windows.sh.

win_linux_diff=$PWD/build/cli/tolvane-diff

win_build_linux_diff() { # in build/, configured first if it is not yet
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
    fi
    cmake --build build --target tolvane-diff >/dev/null || return 1
}
