#!/usr/bin/env bash
# Times whole tolvane-diff processes, start to exit, against the reference commands on the
# same files, alternating in one run (bench/alternate.sh): median wall and CPU time of
# each, and the ratio to its reference.
#   bench/whole-process.sh TOLVANE_DIFF IMAGE_DIR [FIXTURE_DIR] [FLOOR_PROGRAM]
# IMAGE_DIR holds first.dll and second.dll (tolvane_bench --write-images), whose snapshot and
# .def are made with the tolvane-exports beside TOLVANE_DIFF; FIXTURE_DIR the
# mingw-w64 sample DLLs of the test build. ROUNDS (default 15) sets the number of rounds.
set -euo pipefail
diff=$1 images=$2 fixtures=${3:-} floor=${4:-}
rounds=${ROUNDS:-15}
command -v hyperfine >/dev/null || { echo "bench/whole-process.sh needs hyperfine" >&2; exit 1; }

. "$(dirname "$0")/alternate.sh"
# objdump -p on both files, then md5sum of both. No command runs through a shell, whose
# start hyperfine could not subtract precisely enough for the small pair; this one needs
# sh, which adds its start (under 1 ms) to the reference.
reference() { echo "sh -c 'objdump -p $1 >/dev/null; objdump -p $2 >/dev/null; md5sum $1 $2 >/dev/null'"; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
a=$images/first.dll b=$images/second.dll
add reference-65535 - "$(reference $a $b)"
add default-65535 reference-65535 "$diff $a $b"
add demangle-65535 reference-65535 "$diff --demangle $a $b"
add json-65535 reference-65535 "$diff --json $a $b"
# The export lists kept of first.dll, against it: what a release pipeline compares.
exports=$(dirname "$diff")/tolvane-exports
if [ -x "$exports" ]; then
    "$exports" --json -o "$work/first.snap.json" "$a"
    "$exports" --def -o "$work/first.def" "$a"
    add reference-first - "objdump -p $a"
    add snapshot-first reference-first "$diff $work/first.snap.json $a"
    add def-first reference-first "$diff $work/first.def $a"
fi
w=/usr/lib/gcc/x86_64-w64-mingw32/12-win32/libstdc++-6.dll
p=/usr/lib/gcc/x86_64-w64-mingw32/12-posix/libstdc++-6.dll
if [ -f "$w" ] && [ -f "$p" ]; then
    add reference-libstdc++ - "$(reference $w $p)"
    add default-libstdc++ reference-libstdc++ "$diff $w $p"
    add demangle-libstdc++ reference-libstdc++ "$diff --demangle $w $p"
    add json-libstdc++ reference-libstdc++ "$diff --json $w $p"
else
    echo "(no libstdc++ pair: install g++-mingw-w64-x86-64-win32 and -posix)" >&2
fi
s=$fixtures/sample-x86_64.dll n=$fixtures/newer-x86_64.dll
if [ -n "$fixtures" ] && [ -f "$s" ] && [ -f "$n" ]; then
    add reference-small - "objdump -p $s $n"
    add default-small reference-small "$diff $s $n"
    add json-small reference-small "$diff --json $s $n"
    [ -n "$floor" ] && [ -x "$floor" ] && add floor-small reference-small "$floor $s $n"
else
    echo "(no small pair: run scripts/dev test first, which links the sample DLLs)" >&2
fi

alternate "$rounds" "$work"
