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
# Run under xvfb-run; arguments: note-gleaner note-gleaner-cli wm-close ARTIFACT_FOLDER
set -u
program=$1
cli=$2
wm_close=$3
artifacts=$4

mkdir -p "$artifacts" && rm -f "$artifacts"/*.png "$artifacts"/*.txt
home=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT

# A private settings folder and temporary folder; no desktop's platform theme,
# so the dialogs are Qt's own widgets.
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$home/out" && chmod 700 "$XDG_RUNTIME_DIR"

title_main='^Quillet Note Gleaner Kit$'
title_box='^Quillet Note Gleaner$'   # the short title the program's boxes carry
saved=$home/out/results.txt
expected=$artifacts/expected.txt

# Also called inside $(...): everything goes to standard error, and the
# caller stops on the failed status.
fail() {
  {
    echo "FAIL: $*"
    echo "windows on the screen:"
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)'"
    done
    import -window root "$artifacts/failure.png" 2>/dev/null && echo "screen saved as $artifacts/failure.png"
    echo "program output:"
    sed 's/^/  /' "$home/program.log" 2>/dev/null
  } >&2
  exit 1
}

# Fails as soon as the program has ended or shows its error report.
check_running() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  [ -z "$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null)" ] ||
    fail "an \"Application Error\" box appeared"
}

# Prints the id of the first visible window whose title matches, other than
# the one given as second argument; waits at most 10 s.
wait_window() {
  local found deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    check_running
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  fail "no window titled '$1' within 10 s"
}

wait_gone() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    check_running
    xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "window $1 ('$2') still open after 10 s"
}

# Keys go to the window given, which gets the keyboard focus first.
keys_to() {
  local window=$1
  shift
  timeout 5 xdotool windowfocus --sync "$window" || fail "window $window did not take the keyboard focus"
  xdotool key --delay 50 "$@" || fail "could not press $*"
}

# A click at a point of the window's client area (pixels).
click() {
  xdotool mousemove --sync --window "$1" "$2" "$3" click 1 || fail "could not click at $2,$3"
}

"$program" >"$home/program.log" 2>&1 &
pid=$!
main=$(wait_window "$title_main") || exit 1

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

"$wm_close" "$main" || fail "could not send the close request"
deadline=$((SECONDS + 5))
while ((SECONDS < deadline)); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || { echo "FAIL: the program ended with status $status"; exit 1; }
    echo "PASS: $(wc -l <"$saved") lines saved as expected; picture in $artifacts/after-run.png"
    exit 0
  fi
  sleep 0.1
done
fail "the program still runs 5 s after its window was closed"
