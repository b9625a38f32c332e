# shellcheck shell=bash
# Qt for Windows, built once into the cache. Sourced by scripts/windows.sh.

# The host Qt runs moc, rcc and uic for the cross build, so both must be the same version.
# Each set of options has a folder of its own, named by a digest of the stamp: a build with
# other options never replaces one that another clone's run may be reading.
win_locate_qt() {
    win_qt_version=$(dpkg-query -W -f='${Version}' qt6-base-dev | sed 's/+.*//')
    win_qt_stamp=$(printf '%s\n' "$win_qt_version" "${win_qt_options[@]}")
    win_qt=$win_cache/qt-$win_qt_version-mingw64-$(printf '%s\n' "$win_qt_stamp" |
        sha256sum | cut -c1-8)
}

# Only Core, Gui, Widgets and Test, shared (LGPL: users may replace the DLLs), with Qt's
# bundled third-party code. OpenGL needs INPUT_opengl as well, or dynamic GL stays on;
# direct2d must stay on (the windows plugin needs its DirectWrite font database);
# Debian's source drops the wintab headers that tablet events need. The compiler's runtime
# (libstdc++, libgcc, winpthread) is linked into each DLL, so that no generically named
# runtime DLL lies beside the programs.
win_qt_options=(
    -DCMAKE_BUILD_TYPE=Release -DBUILD_SHARED_LIBS=ON
    -DCMAKE_SHARED_LINKER_FLAGS=-static -DCMAKE_MODULE_LINKER_FLAGS=-static
    -DCMAKE_EXE_LINKER_FLAGS=-static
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

win_fetch_qt_source() { # DIR: unpacks qt6-base into DIR/qt6-base-*
    win_fetch_source "$1" "qt6-base=$(dpkg-query -W -f='${source:Version}' qt6-base-dev)"
}

# Builds Qt for Windows into the cache unless a finished build with the same options is
# there. The stamp is written last, so an interrupted build is started again.
win_build_qt() {
    local stamp=$win_qt/.tolvane-stamp want=$win_qt_stamp
    if [ -f "$stamp" ] && [ "$(cat "$stamp")" = "$want" ]; then
        echo "Qt $win_qt_version for Windows: $win_qt"
        return 0
    fi
    echo "Building Qt $win_qt_version for Windows into $win_qt (once per machine)"
    local work=$win_qt.build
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
