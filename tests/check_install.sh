#!/usr/bin/env bash
# Installs the build into a staging folder and checks what a desktop needs is there.
set -euo pipefail
build=$1
stage=$(mktemp -d)
trap 'rm -rf "$stage"' EXIT
cmake --install "$build" --prefix "$stage/usr" >/dev/null
"$(dirname "$0")/../packaging/check-installed" "$stage"
echo "installed: $(cd "$stage" && find . -type f | sort | tr '\n' ' ')"
