# shellcheck shell=bash
# Windows cross build, sourced by scripts/dev: Qt for mingw-w64 built once from Debian's
# qt6-base source into a cache outside the clone, Tolvane cross-built against it, the
# programs gathered into a zip with the DLLs they need, and the suites run under Wine.

windows_packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix qt6-base-dev-tools
    llvm-14-dev dpkg-dev xz-utils wine64 unzip xvfb xauth xdotool)

win_wine=/usr/lib/wine/wine64
win_wineserver=/usr/lib/wine/wineserver64
win_toolchain=$PWD/cmake/mingw-w64-x86_64.cmake
win_cache=${XDG_CACHE_HOME:-$HOME/.cache}/tolvane

# The host Qt runs moc, rcc and uic for the cross build, so both must be the same version.
win_locate_qt() {
    win_qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//')
    win_qt=$win_cache/qt-$win_qt_version-mingw64
}

# Only Core, Gui, Widgets and Test, shared (LGPL: users may replace the DLLs), with Qt's
# bundled third-party code. OpenGL needs INPUT_opengl as well, or dynamic GL stays on;
# direct2d must stay on (the windows plugin needs its DirectWrite font database);
# Debian's source drops the wintab headers that tablet events need.
win_qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake
    -DQT_BUILD_EXAMPLES=OFF -DQT_BUILD_TESTS=OFF
    -DFEATURE_pkg_config=OFF
    -DFEATURE_system_zlib=OFF -DFEATURE_system_pcre2=OFF -DFEATURE_system_doubleconversion=OFF
    -DFEATURE_system_libb2=OFF -DFEATURE_system_png=OFF -DFEATURE_system_jpeg=OFF
    -DFEATURE_system_freetype=OFF -DFEATURE_system_harfbuzz=OFF -DFEATURE_system_sqlite=OFF
    -DFEATURE_system_textmarkdownreader=OFF
    -DINPUT_opengl=no -DFEATURE_opengl=OFF -DFEATURE_vulkan=OFF -DFEATURE_direct2d1_1=OFF
    -DFEATURE_tabletevent=OFF -DFEATURE_androiddeployqt=OFF
    -DFEATURE_sql=OFF -DFEATURE_network=OFF -DFEATURE_dbus=OFF -DFEATURE_xml=OFF
    -DFEATURE_concurrent=OFF -DFEATURE_printsupport=OFF
)

# deb-src entries for the suites this machine already uses, kept in a private apt
# configuration so that the system's own sources stay as they are.
win_apt_source_lists() {
    local f
    for f in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        if [ -f "$f" ]; then sed -n 's/^[[:space:]]*deb[[:space:]]/deb-src /p' "$f"; fi
    done
    for f in /etc/apt/sources.list.d/*.sources; do
        [ -f "$f" ] || continue
        awk 'BEGIN { RS = ""; FS = "\n" }
            {
                deb = 0; off = 0; out = ""
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^#/) continue
                    if ($i ~ /^Types:/) {
                        if ($i ~ /[[:space:]]deb([[:space:]]|$)/) deb = 1
                        continue
                    }
                    if (tolower($i) ~ /^enabled:[[:space:]]*no/) off = 1
                    out = out $i "\n"
                }
                if (deb && !off) printf "Types: deb-src\n%s\n", out
            }' "$f" >"$1/sources.list.d/$(basename "$f")"
    done
}

win_fetch_source() { # DIR SOURCE=VERSION [apt-get source options]: fetched into DIR
    local dir=$1 package=$2 apt=$win_cache/apt
    shift 2
    rm -rf "$apt"
    mkdir -p "$apt/sources.list.d" "$apt/lists/partial" "$apt/cache/archives/partial"
    win_apt_source_lists "$apt" >"$apt/sources.list"
    local opts=(-o "Dir::Etc::SourceList=$apt/sources.list"
        -o "Dir::Etc::SourceParts=$apt/sources.list.d"
        -o "Dir::State::Lists=$apt/lists" -o "Dir::Cache=$apt/cache")
    [ "$(id -u)" -eq 0 ] && opts+=(-o APT::Sandbox::User=root)
    apt-get "${opts[@]}" update
    (cd "$dir" && apt-get "${opts[@]}" source "$@" "$package")
    rm -rf "$apt"
}

win_fetch_qt_source() { # DIR: unpacks qt6-base into DIR/qt6-base-*
    win_fetch_source "$1" "qt6-base=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
}

# Builds Qt for Windows into the cache unless a finished build with the same options is
# there. The stamp is written last, so an interrupted build is started again.
win_build_qt() {
    local stamp=$win_qt/.tolvane-stamp want
    want=$(printf '%s\n' "$win_qt_version" "${win_qt_options[@]}")
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        echo "Qt $win_qt_version for Windows: $win_qt"
        return 0
    fi
    echo "Building Qt $win_qt_version for Windows into $win_qt (once per machine)"
    local work=$win_cache/qt-build
    rm -rf "$work" "$win_qt"
    mkdir -p "$work"
    local start=$SECONDS
    win_fetch_qt_source "$work"
    local src
    src=$(echo "$work"/qt6-base-*/)
    cmake -S "$src" -B "$work/build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
        -DCMAKE_CROSSCOMPILING_EMULATOR= -DCMAKE_INSTALL_PREFIX="$win_qt" "${win_qt_options[@]}"
    cmake --build "$work/build" -j "$jobs"
    cmake --install "$work/build" --strip
    printf '%s\n' "$want" >"$stamp"
    rm -rf "$work"
    echo "Qt for Windows built in $((SECONDS - start)) s"
}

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

win_build_dir=build-windows

win_build() { # [cmake options...]: cross-builds Tolvane against the cached Qt
    cmake -S . -B "$win_build_dir" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$win_toolchain" \
        -DCMAKE_FIND_ROOT_PATH="$win_qt" \
        -DQT_HOST_PATH=/usr -DQT_HOST_PATH_CMAKE_DIR=/usr/lib/x86_64-linux-gnu/cmake \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTOLVANE_WERROR="${werror:-OFF}" \
        -DLLVM_DEMANGLE_LIBRARY="$win_demangle/libLLVMDemangle.a" \
        -DLLVM_DEMANGLE_INCLUDE_DIR=/usr/lib/llvm-14/include \
        -DCMAKE_INSTALL_BINDIR=. "$@"
    cmake --build "$win_build_dir" -j "$jobs"
}

win_zip() { # prints the path of the zip it made
    rm -f "$win_build_dir"/tolvane-*-windows-x86_64.zip
    (cd "$win_build_dir" && cpack -G ZIP >&2)
    echo "$win_build_dir"/tolvane-*-windows-x86_64.zip
}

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

# The zip as a user gets it: unpacked into an empty folder, its programs run under Wine in
# a fresh prefix with nothing on the DLL search path but the folder itself.
win_check_zip() { # ZIP
    local zip=$1 tmp dir f rc=0
    tmp=$(mktemp -d)
    unzip -q "$zip" -d "$tmp/unpacked"
    dir=$(echo "$tmp"/unpacked/tolvane-*/)
    for f in tolvane.exe tolvane-diff.exe Qt6Core.dll Qt6Gui.dll Qt6Widgets.dll \
        platforms/qwindows.dll styles/qwindowsvistastyle.dll \
        libstdc++-6.dll libgcc_s_seh-1.dll libwinpthread-1.dll \
        licenses/tolvane.txt licenses/qt6-base.txt licenses/llvm-toolchain-14.txt \
        licenses/common/LGPL-3.txt; do
        [ -f "$dir/$f" ] || { echo "$zip has no $f" >&2; rc=1; }
    done
    echo "$zip: $(unzip -Z1 "$zip" | grep -cv '/$') files, $(du -h "$zip" | cut -f1)"
    if [ $rc -eq 0 ]; then
        (unset WINEPATH &&
            win_with_wine "$tmp/wine" win_check_diff "$dir/tolvane-diff.exe" "$tmp") || rc=1
    fi
    if [ $rc -eq 0 ]; then
        (unset WINEPATH && win_check_window "$tmp/wine" "$dir/tolvane.exe" "$tmp") || rc=1
    fi
    rm -rf "$tmp"
    return $rc
}

# The first GUI program of a Wine session starts the desktop process, which keeps the
# display it found: so no server of the prefix may run yet, and the program starts inside
# the virtual X server.
win_check_window() { # PREFIX EXE TMP
    local root=$PWD rc=0
    export WINEPREFIX=$1 WINEDEBUG=-all WINEDLLOVERRIDES=mscoree,mshtml=
    (cd "$3" && "$root/tests/smoke_exit.sh" "$win_wine" "$2") || rc=$?
    "$win_wineserver" -k 2>/dev/null || true
    "$win_wineserver" -w || true
    unset WINEPREFIX
    [ $rc -eq 0 ] && echo "tolvane.exe: window Tolvane shown and closed"
    return $rc
}

# tolvane-diff.exe must print what the Linux build prints, byte for byte, exit status included.
win_check_diff() { # EXE TMP
    local exe=$1 tmp=$2 fixtures=$PWD/$win_build_dir/tests/fixtures
    if [ ! -f build/CMakeCache.txt ]; then
        cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null || return 1
    fi
    cmake --build build --target tolvane-diff >/dev/null || return 1
    local linux=$PWD/build/cli/tolvane-diff pair a b rc_linux rc_windows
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

# scripts/dev windows
windows_package() {
    win_locate_qt
    win_build_qt
    win_locate_demangle
    win_build_demangle
    win_build -DTOLVANE_BUILD_TESTS=OFF
    local zip
    zip=$(win_zip)
    echo "Windows zip: $zip ($(du -h "$zip" | cut -f1))"
}

# scripts/dev windows-test: the suites under Wine, then the zip's own check.
windows_test() {
    win_locate_qt
    win_build_qt
    win_locate_demangle
    win_build_demangle
    win_build -DTOLVANE_BUILD_TESTS=ON
    win_with_wine "$PWD/$win_build_dir/wine" \
        ctest --test-dir "$win_build_dir" --output-on-failure -j "$jobs"
    local zip
    zip=$(win_zip)
    win_check_zip "$zip"
}
