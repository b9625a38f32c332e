#!/usr/bin/env bash
# Times whole programs on two real releases: Wine's 64-bit system DLLs against a copy in
# which every tenth file was replaced by the next one of the folder under its name, three
# were removed and three added; and tolvane-check on that folder against itself. The
# references are objdump -p on every file, run on all cores; the commands alternate in one
# run (bench/alternate.sh).
#   bench/releases.sh BUILD-DIR [WINE-DLL-DIR]
# ROUNDS (default 15) sets the rounds.
set -euo pipefail
. "$(dirname "$0")/alternate.sh"
build=$(cd "$1" && pwd)
wine=${2:-/usr/lib/x86_64-linux-gnu/wine/x86_64-windows}
rounds=${ROUNDS:-15}
command -v hyperfine >/dev/null || { echo "bench/releases.sh needs hyperfine" >&2; exit 1; }
[ -d "$wine" ] || { echo "no $wine: install wine64, or name a folder of DLLs" >&2; exit 1; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
cp -r "$wine" "$work/old"
cp -r "$wine" "$work/new"
mapfile -t files < <(cd "$wine" && find . -maxdepth 1 -type f -printf '%P\n' | LC_ALL=C sort)
n=${#files[@]}
for ((i = 9; i < n; i += 10)); do
    cp "$wine/${files[(i + 1) % n]}" "$work/new/${files[$i]}"
done
rm -f "$work/new/${files[4]}" "$work/new/${files[104]}" "$work/new/${files[204]}"
for ((k = 0; k < 3; k++)); do cp "$wine/${files[k * 7]}" "$work/new/added$k.dll"; done

cd "$work"
diff=$build/cli/tolvane-diff check=$build/cli/tolvane-check
cores=$(nproc)
echo "== two releases of $n files each, $cores cores"
add objdump-releases - "sh -c 'find old new -type f -print0 | xargs -0 -P $cores -n 16 objdump -p >/dev/null'"
add tolvane-diff objdump-releases "$diff old new"
add tolvane-diff-jobs-1 objdump-releases "$diff --jobs 1 old new"
add tolvane-diff-jobs-8 objdump-releases "$diff --jobs 8 old new"
alternate "$rounds" "$work"
echo "== --json, which digests every file"
add tolvane-diff-json - "$diff --json old new"
alternate "$((rounds < 5 ? rounds : 5))" "$work"
echo "== tolvane-check of one release against itself"
per=$(((n + cores - 1) / cores))
add objdump-one-a-process - "sh -c 'find old -type f -print0 | xargs -0 -P $cores -n 1 objdump -p >/dev/null'"
add objdump-batches - "sh -c 'find old -type f -print0 | xargs -0 -P $cores -n $per objdump -p >/dev/null'"
add tolvane-check objdump-batches "$check old"
alternate "$rounds" "$work"
