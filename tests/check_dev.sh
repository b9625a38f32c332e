#!/usr/bin/env bash
# Runs a copy of scripts/dev as a user who is not root, with a PATH that has no sudo and
# stand-ins for dpkg-query, cmake and the program, and checks what a newcomer is told.
# Run as root (as in CI), it runs the cases as the user nobody.
set -euo pipefail
script=$1
user_prefix=()
if [ "$(id -u)" -eq 0 ]; then
    user_prefix=(setpriv --reuid=nobody --regid=nogroup --clear-groups --)
fi
tmp=$(mktemp -d)
trap 'rm -rf "$tmp"' EXIT
chmod 755 "$tmp"
mkdir -p "$tmp/repo/scripts" "$tmp/bin" "$tmp/elsewhere"
cp "$script" "$tmp/repo/scripts/dev"
chmod -R a+rX "$tmp"
chmod a+w "$tmp/repo" "$tmp/elsewhere"

# Only what scripts/dev needs besides the stand-ins: no sudo, no apt-get.
for tool in bash dirname grep find head stat id nproc sed env cat; do
    ln -s "$(command -v "$tool")" "$tmp/bin/$tool"
done
# dpkg-query reports the packages named in MISSING as not installed.
cat >"$tmp/bin/dpkg-query" <<'EOF'
#!/bin/bash
for p in $MISSING; do [ "$p" = "${!#}" ] && exit 1; done
printf 'install ok installed'
EOF
# cmake records that it ran.
printf '#!/bin/bash\necho cmake >>"$LOG"\n' >"$tmp/bin/cmake"
chmod 755 "$tmp/bin/dpkg-query" "$tmp/bin/cmake"

failures=0
fail() {
    echo "FAIL: $1"
    echo "--- output:"
    cat "$tmp/out"
    failures=$((failures + 1))
}

# dev_run NAME ENV... -- ARGS...: runs the copy from $tmp/elsewhere, output in $tmp/out.
dev_run() {
    local envs=()
    while [ "$1" != "--" ]; do envs+=("$1"); shift; done
    shift
    : >"$tmp/log"
    chmod a+w "$tmp/log"
    rc=0
    (cd "$tmp/elsewhere" && "${user_prefix[@]}" env -i PATH="$tmp/bin" LOG="$tmp/log" \
        HOME="$tmp/elsewhere" "${envs[@]}" bash "$tmp/repo/scripts/dev" "$@") \
        >"$tmp/out" 2>&1 || rc=$?
}

expect_in_out() { # expect_in_out CASE TEXT...
    local case=$1 text
    shift
    for text in "$@"; do
        grep -qF -- "$text" "$tmp/out" || fail "$case: output lacks: $text"
    done
}

# Missing packages, no root, no sudo: the packages and the command that installs them.
dev_run "MISSING=xdotool qt6-base-dev" -- test
[ $rc -ne 0 ] || fail "missing packages: exit code 0"
expect_in_out "missing packages" "qt6-base-dev xdotool" \
    "su -c 'apt-get update && apt-get install -y qt6-base-dev xdotool'" \
    "then run scripts/dev test again"
grep -q "command not found" "$tmp/out" && fail "missing packages: a command was not found"
[ -s "$tmp/log" ] && fail "missing packages: built anyway"

# A build folder left by root (or, for a user, one made read-only).
mkdir -p "$tmp/repo/build/app"
if [ "$(id -u)" -eq 0 ]; then
    remedy="su -c 'rm -rf \"$tmp/repo/build\"'"
else
    chmod a-w "$tmp/repo/build/app"
    remedy="chmod -R u+w \"$tmp/repo/build\""
fi
dev_run "MISSING=" -- test
[ $rc -ne 0 ] || fail "unwritable build: exit code 0"
expect_in_out "unwritable build" "Cannot write to $tmp/repo/build" "$remedy"
[ -s "$tmp/log" ] && fail "unwritable build: built anyway"
chmod -R u+w "$tmp/repo/build"
rm -rf "$tmp/repo/build"

# The program as a stand-in that the build leaves behind: it records the folder it was
# started in, or aborts as Qt does when it cannot open the display.
fake_program() { # fake_program BODY
    printf '#!/bin/bash\n%s\n' "$1" >"$tmp/repo/build/app/tolvane"
    chmod a+rwx "$tmp/repo/build/app/tolvane"
}
mkdir -p "$tmp/repo/build/app"
chmod -R a+rwX "$tmp/repo/build"
fake_program 'echo "started in $PWD" >>"$LOG"'

# No display: built, then told what to do instead of starting the program.
dev_run "MISSING=" -- run
[ $rc -ne 0 ] || fail "no display: exit code 0"
expect_in_out "no display" "needs a graphical session" "xvfb-run -a"
grep -q "started in" "$tmp/log" && fail "no display: the program was started"
grep -q "cmake" "$tmp/log" || fail "no display: nothing was built"

# With a display, the program starts in the folder the user ran scripts/dev from.
dev_run "MISSING=" "DISPLAY=:99" -- run
[ $rc -eq 0 ] || fail "run: exit code $rc"
grep -qxF "started in $tmp/elsewhere" "$tmp/log" || fail "run: not started in $tmp/elsewhere: $(cat "$tmp/log")"

# A display that cannot be opened: Qt aborts, and the user is told what to check.
fake_program 'kill -ABRT $$'
dev_run "MISSING=" "DISPLAY=:99" -- run
[ $rc -eq 1 ] || fail "display unusable: exit code $rc"
expect_in_out "display unusable" "could not open its window (DISPLAY=:99" "xvfb-run -a"
fake_program 'echo "started in $PWD" >>"$LOG"'

# With sudo, the missing packages are installed through it.
printf '#!/bin/bash\necho "sudo $*" >>"$LOG"\n' >"$tmp/bin/sudo"
chmod 755 "$tmp/bin/sudo"
dev_run "MISSING=g++" "DISPLAY=:99" -- run
[ $rc -eq 0 ] || fail "sudo: exit code $rc"
grep -qxF "sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y g++" "$tmp/log" ||
    fail "sudo: not installed through sudo: $(cat "$tmp/log")"

# A sudo that refuses (not in sudoers): the command for root instead.
printf '#!/bin/bash\necho "user is not in the sudoers file" >&2\nexit 1\n' >"$tmp/bin/sudo"
dev_run "MISSING=g++" "DISPLAY=:99" -- run
[ $rc -ne 0 ] || fail "sudo refuses: exit code 0"
expect_in_out "sudo refuses" "sudo could not install them" "su -c 'apt-get update && apt-get install -y g++'"

[ $failures -eq 0 ] && echo "all cases passed"
exit $((failures != 0))
