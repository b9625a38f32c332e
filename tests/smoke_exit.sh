#!/usr/bin/env bash
# Starts the real program in a virtual X server, with arguments that are not the toolkit's
# own, presses Exit, and expects exit code 0.
#   smoke_exit.sh [EMULATOR...] PROGRAM
set -u
exec xvfb-run -a -s '-screen 0 1024x768x24' bash -c '
    "$@" --unknown-option some.dll & pid=$!
    wid=$(timeout 60 xdotool search --sync --onlyvisible --name "^Tolvane$" | head -n 1)
    if [ -z "$wid" ]; then echo "no window"; kill $pid; exit 1; fi
    # Exit is the last button of the bottom row (widget1 at 12,650, 781 wide, 29 high).
    # A slow start may miss the first click, so click again until the program is gone.
    for _ in $(seq 30); do
        sleep 0.5
        kill -0 $pid 2>/dev/null || break
        xdotool mousemove --window "$wid" 760 664 click 1 2>/dev/null
        for _ in $(seq 10); do kill -0 $pid 2>/dev/null || break; sleep 0.1; done
    done
    if kill -0 $pid 2>/dev/null; then echo "still running after Exit"; kill $pid; exit 1; fi
    wait $pid; rc=$?
    echo "exit code $rc"
    exit $rc
' smoke_exit "$@"
