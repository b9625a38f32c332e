# shellcheck shell=bash
# Tolvane cross-built for Windows. Sourced by scripts/windows.sh.

win_build() { # [cmake options...]: cross-builds Tolvane against the cached Qt
    # A build configured against another Qt keeps that Qt's folders in its cache.
    local cache=$win_build_dir/CMakeCache.txt fresh=()
    if [ -f "$cache" ] && ! grep -qx "CMAKE_FIND_ROOT_PATH:[A-Z]*=$win_qt" "$cache"; then
        fresh=(--fresh)
    fi
    cmake "${fresh[@]}" -S . -B "$win_build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$win_qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_WERROR="${werror:-OFF}" \
        -DLLVM_DEMANGLE_LIBRARY="$win_demangle/libLLVMDemangle.a" \
        -DLLVM_DEMANGLE_INCLUDE_DIR=/usr/lib/llvm-14/include \
        -DCMAKE_INSTALL_BINDIR=. "$@"
    cmake --build "$win_build_dir" -j "$jobs"
}
