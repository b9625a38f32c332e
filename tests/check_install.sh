#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a desktop needs is there.
set -euo pipefail
build=$1
id=org.example.tolvane.Tolvane
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
test -x "$stage/usr/bin/tolvane"
test -x "$stage/usr/bin/tolvane-diff"
desktop-file-validate "$stage/usr/share/applications/$id.desktop"
grep -q '<svg' "$stage/usr/share/icons/hicolor/scalable/apps/tolvane.svg"
grep -qx "<launchable type=\"desktop-id\">$id.desktop</launchable>" \
    <(sed 's/^ *//' "$stage/usr/share/metainfo/$id.metainfo.xml")
if command -v appstreamcli >/dev/null; then
    appstreamcli validate --no-net "$stage/usr/share/metainfo/$id.metainfo.xml" >/dev/null
fi
zcat "$stage/usr/share/man/man1/tolvane.1.gz" | grep -q '^\.TH TOLVANE 1'
grep -q '^License: Expat' "$stage/usr/share/doc/tolvane/copyright"
echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
