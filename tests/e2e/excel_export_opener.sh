#!/usr/bin/env bash
# "Save Results As Excel File" with real input events on a virtual display,
# the desktop's opener stood in for by a script on PATH that fails (exit 3,
# nothing opens the file) only when the test says so, as a stock opener
# does after a dozen seconds. Load the samples, extract, export; while the
# opener still runs the window takes clicks ("Start Extracting" again gives
# its "Done."); when the opener fails, a box comes that names the workbook,
# and the workbook is there. No error report may appear on the way.
# Run on a virtual display (virtual_display.sh); arguments: note-gleaner wm-close ARTIFACT_FOLDER
set -u
program=$1
wm_close=$2
artifacts=$3

mkdir -p "$artifacts" && rm -f "$artifacts"/opener-failure.png
source "$(dirname "$0")/window_session.sh"
failure_picture=$artifacts/opener-failure.png
title_box='^Quillet Note Gleaner$'

# The stand-in opener: notes the file it was given, waits for the word (at
# most 30 s), then fails.
mkdir -p "$home/bin"
cat >"$home/bin/xdg-open" <<SCRIPT
#!/bin/sh
printf '%s' "\$1" >'$home/opened'
n=0
while [ ! -e '$home/go' ] && [ \$n -lt 300 ]; do sleep 0.1; n=\$((n+1)); done
exit 3
SCRIPT
chmod 700 "$home/bin/xdg-open"
export PATH=$home/bin:$PATH

start_program

# Button centres from the designed layout (twips / 15).
click "$main" 400 230                        # Load Sample/Example Files
box=$(wait_window "$title_box") || exit 1
keys_to "$box" alt+n                         # No: the file manager stays closed
wait_gone "$box" "$title_box"
click "$main" 268 318                        # Start Extracting
box=$(wait_window "$title_box") || exit 1
keys_to "$box" Return                        # "Done."
wait_gone "$box" "$title_box"

click "$main" 400 527                        # Save Results As Excel File
deadline=$((SECONDS + 10))
while [ ! -s "$home/opened" ] && ((SECONDS < deadline)); do sleep 0.1; done
[ -s "$home/opened" ] || fail "the opener was not started within 10 s"
book=$(cat "$home/opened")

# The opener still runs: the window takes a click and answers it.
click "$main" 268 318                        # Start Extracting
box=$(wait_window "$title_box") || exit 1
[ -e "$home/go" ] && fail "the opener ended too early"
keys_to "$box" Return                        # "Done."
wait_gone "$box" "$title_box"

touch "$home/go"                             # the opener fails now
box=$(wait_window "$title_box") || exit 1    # "No application ... opened the new workbook ..."
[ -f "$book" ] || fail "the workbook '$book' the box names is not there"
keys_to "$box" Return
wait_gone "$box" "$title_box"
check_running

close_and_pass "the opener's late failure was reported; $book is there"
