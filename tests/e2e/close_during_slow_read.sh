#!/usr/bin/env bash
# The window closed while a slow workbook is being read: one workbook whose
# key derivation takes seconds is added through the real open dialog and
# "Start Extracting" is pressed; half a second into the read the window
# manager asks the window to close. The program must end at once (within
# 1.5 s, with status 0), long before the read would end, and show no error
# report on the way. Run on a virtual display (virtual_display.sh); arguments: note-gleaner wm-close
# make-slow-workbook ARTIFACT_FOLDER
set -u
program=$1
wm_close=$2
make_slow=$3
artifacts=$4

mkdir -p "$artifacts" && rm -f "$artifacts"/close-*.png
source "$(dirname "$0")/window_session.sh"
mkdir -p "$home/in"
slow=$home/in/Slow.xlsx
"$make_slow" "$slow" || { echo "FAIL: could not write the slow workbook"; exit 1; }

failure_picture=$artifacts/close-failure.png

start_program

click "$main" 136 197                        # Add Excel File(s)
dialog=$(wait_window '^Add File') || exit 1
timeout 5 xdotool windowfocus --sync "$dialog" || fail "the open dialog did not take the keyboard focus"
xdotool type --delay 20 "$slow" || fail "could not type into the open dialog"
xdotool key Return || fail "could not press Return in the open dialog"
wait_gone "$dialog" '^Add File'

click "$main" 268 318                        # Start Extracting
sleep 0.5
check_running                                # still reading: no report, no "Done." yet
[ -z "$(xdotool search --onlyvisible --name '^Quillet Note Gleaner$' 2>/dev/null)" ] ||
  fail "a message box appeared: the workbook was not slow to read"
import -window "$main" "$artifacts/close-during-read.png" 2>/dev/null

"$wm_close" "$main" || fail "could not send the close request"
start=$(date +%s%N)
while :; do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    pid=""
    ms=$((($(date +%s%N) - start) / 1000000))
    [ "$status" = 0 ] || fail "the program ended with status $status"
    echo "PASS: the program ended ${ms} ms after its window was closed during the read"
    exit 0
  fi
  (($(date +%s%N) - start > 1500000000)) && fail "the program still runs 1.5 s after its window was closed mid-read"
  sleep 0.05
done
