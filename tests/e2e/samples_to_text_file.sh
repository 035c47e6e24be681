#!/usr/bin/env bash
# The window driven with real input events on a virtual display: load the
# sample workbooks (No to the folder question), remove the first row from
# the keyboard (Tab from "Load Sample/Example Files" round to the input list,
# Down and Up onto the first row, Delete), start the extraction, confirm
# "Done.", save the results through the real save dialog and compare the
# file with what note-gleaner-cli writes for the remaining samples; then
# close the window. No error report may appear on the way. A picture of the
# window after the run, and of the screen on a failure, is kept in the
# artifact folder.
# Run on a virtual display (virtual_display.sh); arguments: note-gleaner note-gleaner-cli wm-close ARTIFACT_FOLDER
set -u
program=$1
cli=$2
wm_close=$3
artifacts=$4

# Only this test's own files: the other window test keeps its pictures here too.
mkdir -p "$artifacts" && rm -f "$artifacts"/{failure,after-run}.png "$artifacts"/{expected,saved}.txt
source "$(dirname "$0")/window_session.sh"
mkdir -p "$home/out"

title_box='^Quillet Note Gleaner$'   # the short title the program's boxes carry
saved=$home/out/results.txt
expected=$artifacts/expected.txt

failure_picture=$artifacts/failure.png

start_program

# Button centres from the designed layout (twips / 15).
click "$main" 400 230                        # Load Sample/Example Files
box=$(wait_window "$title_box") || exit 1
keys_to "$box" alt+n                         # No: the file manager stays closed
wait_gone "$box" "$title_box"

# The button keeps the focus; Tab passes "Include filename next to results"
# and wraps round to the input list.
keys_to "$main" Tab Tab Down Up Delete

click "$main" 268 318                        # Start Extracting
done_box=$(wait_window "$title_box" "$box") || exit 1
keys_to "$done_box" Return                   # "Done."
wait_gone "$done_box" "$title_box"

click "$main" 136 526                        # Save Results As Text File
dialog=$(wait_window '^Save$') || exit 1
timeout 5 xdotool windowfocus --sync "$dialog" || fail "the save dialog did not take the keyboard focus"
xdotool type --delay 20 "$saved" || fail "could not type into the save dialog"
keys_to "$dialog" Return
wait_gone "$dialog" '^Save$'

samples=$(dirname "$program")/Samples
"$cli" --format text --output "$expected" "$samples/Inventory.ods" "$samples/Project plan.xlsx" ||
  fail "note-gleaner-cli could not list the samples"
deadline=$((SECONDS + 10))
while ((SECONDS < deadline)); do
  check_running
  cmp -s "$saved" "$expected" && break
  sleep 0.1
done
if ! cmp -s "$saved" "$expected"; then
  cp "$saved" "$artifacts/saved.txt" 2>/dev/null
  diff <(cat -A "$expected") <(cat -A "$saved" 2>/dev/null) | head -40
  fail "the saved results differ from note-gleaner-cli's for the same workbooks"
fi
check_running
import -window "$main" "$artifacts/after-run.png" || fail "could not take the picture of the window"

close_and_pass "$(wc -l <"$saved") lines saved as expected; picture in $artifacts/after-run.png"
