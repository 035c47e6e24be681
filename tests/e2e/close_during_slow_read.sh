#!/usr/bin/env bash
# The window closed while a slow workbook is being read: one workbook whose
# key derivation takes seconds is added through the real open dialog and
# "Start Extracting" is pressed; half a second into the read the window
# manager asks the window to close. The program must end at once (within
# 1.5 s, with status 0), long before the read would end, and show no error
# report on the way. Run under xvfb-run; arguments: note-gleaner wm-close
# make-slow-workbook ARTIFACT_FOLDER
set -u
program=$1
wm_close=$2
make_slow=$3
artifacts=$4

mkdir -p "$artifacts" && rm -f "$artifacts"/close-*.png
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

export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" "$home/in" && chmod 700 "$XDG_RUNTIME_DIR"
slow=$home/in/Slow.xlsx
"$make_slow" "$slow" || { echo "FAIL: could not write the slow workbook"; exit 1; }

fail() {
  {
    echo "FAIL: $*"
    import -window root "$artifacts/close-failure.png" 2>/dev/null && echo "screen saved as $artifacts/close-failure.png"
    echo "program output:"
    sed 's/^/  /' "$home/program.log" 2>/dev/null
  } >&2
  exit 1
}

check_running() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  [ -z "$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null)" ] ||
    fail "an \"Application Error\" box appeared"
}

wait_window() {
  local found deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    check_running
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | head -1)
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

click() {
  xdotool mousemove --sync --window "$1" "$2" "$3" click 1 || fail "could not click at $2,$3"
}

"$program" >"$home/program.log" 2>&1 &
pid=$!
main=$(wait_window '^Quillet Note Gleaner Kit$') || exit 1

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
