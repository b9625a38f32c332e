#!/usr/bin/env bash
# Opens the Find window of the real program under a window manager (openbox, in a virtual
# X server) and checks what a user sees: it is transient for the dialog's own window and
# has no taskbar entry, a click in the dialog leaves it above the dialog, and Escape in it
# closes it alone. Where the folder holds the sample DLLs, they are compared first.
#   check_findwindow.sh [EMULATOR...] PROGRAM
set -u
exec xvfb-run -a -s '-screen 0 1280x800x24' bash -c '
    fail() { echo "FAIL: $*"; kill $pid 2>/dev/null; exit 1; }
    openbox --sm-disable >/dev/null 2>&1 &
    for _ in $(seq 100); do
        xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id" && break
        sleep 0.1
    done
    "$@" & pid=$!
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Tolvane$" | head -n 1)
    [ -n "$wid" ] || fail "no window"
    sleep 1 # the dialog takes its first clicks once it has painted
    if [ -f sample-x86_64.dll ] && [ -f newer-x86_64.dll ]; then
        # The two path fields (layoutWidget at 10,10, 781 by 111), then Compare (12,650).
        xdotool mousemove --window "$wid" 200 38 click 1 type sample-x86_64.dll
        xdotool mousemove --window "$wid" 200 94 click 1 type newer-x86_64.dll
        xdotool mousemove --window "$wid" 70 664 click 1
    fi
    xdotool key ctrl+f
    fid=$(timeout 30 xdotool search --sync --onlyvisible --name "^Find$" | head -n 1)
    [ -n "$fid" ] || fail "Ctrl+F opened no Find window"
    xdotool type a
    hex() { printf "0x%x" "$1"; }
    transient=$(xprop -id "$fid" WM_TRANSIENT_FOR | sed -n "s/.*window id # //p")
    [ "$transient" = "$(hex "$wid")" ] ||
        fail "the Find window is transient for ${transient:-nothing}, not the dialog $(hex "$wid")"
    # A window of the utility type has no taskbar entry, nor has one that asks to skip it.
    xprop -id "$fid" _NET_WM_WINDOW_TYPE _NET_WM_STATE |
        grep -qE "= _NET_WM_WINDOW_TYPE_UTILITY|_NET_WM_STATE_SKIP_TASKBAR" ||
        fail "the Find window gets a taskbar entry: $(xprop -id "$fid" _NET_WM_WINDOW_TYPE)"
    above() { # whether the Find window is stacked above the dialog
        xprop -root _NET_CLIENT_LIST_STACKING | tr -d , | tr " " "\n" |
            grep -xE "$(hex "$wid")|$(hex "$fid")" | tail -n 1 | grep -qx "$(hex "$fid")"
    }
    for _ in $(seq 30); do above && break; sleep 0.1; done
    above || fail "the Find window opened behind the dialog"
    # A click in the dialog (the common list, at 520,20 in layoutWidget1 at 10,430).
    xdotool mousemove --window "$wid" 640 540 click 1
    sleep 1
    above || fail "a click in the dialog put the Find window behind it"
    xwininfo -id "$fid" | grep -q "IsViewable" || fail "a click in the dialog hid the Find window"
    # Escape in its field closes it, and only it.
    xdotool mousemove --window "$fid" 300 20 click 1
    sleep 0.5
    xdotool key Escape
    for _ in $(seq 20); do
        xwininfo -id "$fid" 2>/dev/null | grep -q "IsViewable" || break
        sleep 0.1
    done
    sleep 0.5
    kill -0 $pid 2>/dev/null || fail "Escape in the Find window ended the program"
    xwininfo -id "$fid" 2>/dev/null | grep -q "IsViewable" && fail "Escape left the Find window open"
    xwininfo -id "$wid" | grep -q "IsViewable" || fail "Escape in the Find window hid the dialog"
    # Exit (the last button of the bottom row) still ends the program with 0.
    for _ in $(seq 30); do
        kill -0 $pid 2>/dev/null || break
        xdotool mousemove --window "$wid" 760 664 click 1 2>/dev/null
        for _ in $(seq 10); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    done
    kill -0 $pid 2>/dev/null && fail "still running after Exit"
    wait $pid; rc=$?
    [ $rc -eq 0 ] || fail "exit code $rc"
    echo "the Find window stays with the dialog"
' check_findwindow "$@"
