# shellcheck shell=bash
# Windows cross build, sourced by scripts/dev: Qt for mingw-w64 built once from Debian's
# qt6-base source into a cache outside the clone, Tolvane cross-built against it, the
# programs gathered into a zip with the DLLs they need and into an installer, and the suites
# run under Wine.
# Each job is a file of scripts/windows/; this one runs them.

windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev-tools
    llvm-14-dev dpkg-dev xz-utils wine64 unzip xvfb xauth xdotool librsvg2-bin icoutils
    python3-pefile nsis)

win_toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
win_cache=${XDG_CACHE_HOME:-$HOME/.cache}/tolvane
win_build_dir=build-windows

source scripts/windows/apt-source.sh
source scripts/windows/qt.sh
source scripts/windows/demangler.sh
source scripts/windows/cross-build.sh
source scripts/windows/zip.sh
source scripts/windows/wine.sh
source scripts/windows/linux-diff.sh
source scripts/windows/check-zip.sh
source scripts/windows/installer.sh

# scripts/dev windows
windows_package() {
    win_locate_qt
    win_build_qt
    win_locate_demangle
    win_build_demangle
    win_build -DTOLVANE_BUILD_TESTS=OFF
    local zip setup
    zip=$(win_zip)
    setup=$(win_installer)
    echo "Windows zip: $zip ($(du -h "$zip" | cut -f1))"
    echo "Windows installer: $setup ($(du -h "$setup" | cut -f1))"
}

# scripts/dev windows-test: the suites under Wine, then the zip's and the installer's checks.
windows_test() {
    win_locate_qt
    win_build_qt
    win_locate_demangle
    win_build_demangle
    win_build -DTOLVANE_BUILD_TESTS=ON
    # The prefix that tests/CMakeLists.txt gives the suites.
    win_with_wine "$PWD/$win_build_dir/wine" \
        ctest --test-dir "$win_build_dir" --output-on-failure -j "$jobs"
    local zip setup
    zip=$(win_zip)
    setup=$(win_installer)
    win_check_zip "$zip" "$setup"
}
