# shellcheck shell=bash
# Sourced by scripts/windows.sh.

# LLVM's demangler for Windows, which Debian builds for no mingw target: its few source
# files, which need nothing but the C++ library, are taken from Debian's llvm-toolchain-14
# source of the same version as the host's llvm-14-dev, whose headers they are compiled
# against (the build reads the same headers), and archived once into the cache.
win_locate_demangle() {
    win_llvm_version=$(dpkg-query -W -f='${source:Version}' llvm-14-dev)
    win_demangle=$win_cache/llvm-demangle-${win_llvm_version#*:}-mingw64
}

win_build_demangle() {
    local stamp=$win_demangle/.tolvane-stamp
    if [ -f "$stamp" ]; then
        echo "LLVM's demangler for Windows: $win_demangle"
        return 0
    fi
    echo "Building LLVM's demangler $win_llvm_version for Windows into $win_demangle"
    local work=$win_cache/llvm-build f
    rm -rf "$work" "$win_demangle"
    mkdir -p "$work/objects" "$win_demangle"
    # Only the upstream tarball: Debian's patches leave the demangler alone, and unpacking
    # the whole tree would take minutes and gigabytes.
    win_fetch_source "$work" "llvm-toolchain-14=$win_llvm_version" --download-only
    tar -xJf "$work"/llvm-toolchain-14_*.orig.tar.xz -C "$work" --wildcards \
        '*/llvm/lib/Demangle/*.cpp'
    # Built as Debian builds it, without assertions: an assertion on a hostile name would
    # end the program.
    for f in "$work"/*/llvm/lib/Demangle/*.cpp; do
        x86_64-w64-mingw32-g++-posix -std=c++17 -O2 -DNDEBUG -I/usr/lib/llvm-14/include \
            -c "$f" -o "$work/objects/$(basename "$f" .cpp).o"
    done
    x86_64-w64-mingw32-ar rcs "$win_demangle/libLLVMDemangle.a" "$work"/objects/*.o
    echo "$win_llvm_version" >"$stamp"
    rm -rf "$work"
}
