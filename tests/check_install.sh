#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a desktop needs is there.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
test -x "$stage/usr/bin/tolvane"
test -x "$stage/usr/bin/tolvane-diff"
desktop-file-validate "$stage/usr/share/applications/tolvane.desktop"
grep -q '<svg' "$stage/usr/share/icons/hicolor/scalable/apps/tolvane.svg"
echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
