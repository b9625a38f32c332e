#!/usr/bin/env bash
# tolvane-diff under Wine: in a console, non-ASCII text reads as typed; through a pipe it is
# the UTF-8 bytes. A Wine console needs a terminal, which script(1) gives; what it records
# carries the terminal's escape sequences and CRs, stripped before comparing (Wine moves the
# cursor forward over a space: that becomes the space again).
#   check_console.sh WINE PROGRAM FIXTURES
set -euo pipefail
wine=$1 program=$2 fixtures=$3
export LC_ALL=C.UTF-8 # Wine reads the arguments and writes the terminal in this encoding
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
cd "$tmp"
folder='日本 Ελληνικά'
mkdir "$folder"
cp "$fixtures/sample-x86_64.dll" "$fixtures/newer-x86_64.dll" "$folder/"

# Each case: the arguments, and a text that its output holds.
cases=(
    "--json|$folder/sample-x86_64.dll|$folder/newer-x86_64.dll"
    "\"path\": \"$folder/sample-x86_64.dll\""
    "$folder/missing.dll|$folder/newer-x86_64.dll"
    "tolvane-diff: $folder/missing.dll: "
)
strip() {
    perl -pe 's/\e\[(\d*)C/" " x ($1 || 1)/ge;' \
        -e 's/\e\[[0-9;?]*[A-Za-z]//g; s/\e\][^\a]*\a//g; s/\r//g'
}
rc=0
for ((i = 0; i < ${#cases[@]}; i += 2)); do
    IFS='|' read -r -a arguments <<<"${cases[i]}"
    want=${cases[i + 1]}
    command=$(printf '%q ' "$wine" "$program" "${arguments[@]}")
    script -qec "$command" /dev/null </dev/null | strip >console.out || true
    "$wine" "$program" "${arguments[@]}" >pipe.out 2>&1 </dev/null || true
    for kind in console pipe; do
        if ! grep -qF -- "$want" $kind.out; then
            echo "tolvane-diff ${arguments[*]}: its $kind output lacks: $want" >&2
            cat $kind.out >&2
            rc=1
        fi
    done
done
[ $rc -eq 0 ] && echo "non-ASCII paths read as typed in a console and as UTF-8 in a pipe"
exit $rc
