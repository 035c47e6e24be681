#!/usr/bin/env bash
# The built program on a virtual display: its window carries the product
# title, has a 536 x 617 client area, and the program ends (status 0) when
# the window is closed. Run on a virtual display (virtual_display.sh); arguments: note-gleaner wm-close.
set -u
program=$1
wm_close=$2
home=$(mktemp -d)
trap 'kill "$pid" 2>/dev/null; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

# The conventions of a desktop program: --version and --help answer and end.
version=$("$program" --version 2>&1) || { echo "FAIL: --version ended with an error"; exit 1; }
[[ "$version" =~ ^Quillet\ Note\ Gleaner\ Kit\ [0-9]+\.[0-9]+ ]] || { echo "FAIL: --version printed '$version'"; exit 1; }
"$program" --help 2>&1 | grep -q '\[FILE\.\.\.\]' || { echo "FAIL: --help does not name the files it takes"; exit 1; }

"$program" &
pid=$!

window=""
for _ in $(seq 1 100); do
  window=$(xdotool search --onlyvisible --name '^Quillet Note Gleaner Kit$' 2>/dev/null | head -1)
  [ -n "$window" ] && break
  kill -0 "$pid" 2>/dev/null || { echo "FAIL: the program ended before showing its window"; exit 1; }
  sleep 0.1
done
[ -n "$window" ] || { echo "FAIL: no window titled 'Quillet Note Gleaner Kit' within 10 s"; exit 1; }

title=$(xdotool getwindowname "$window")
[ "$title" = "Quillet Note Gleaner Kit" ] || { echo "FAIL: window title is '$title'"; exit 1; }

info=$(xwininfo -id "$window")
width=$(sed -n 's/^ *Width: *//p' <<<"$info")
height=$(sed -n 's/^ *Height: *//p' <<<"$info")
[ "$width" = 536 ] && [ "$height" = 617 ] || { echo "FAIL: client area is ${width} x ${height}, not 536 x 617"; exit 1; }

"$wm_close" "$window" || { echo "FAIL: could not send the close request"; exit 1; }
for _ in $(seq 1 50); do
  if ! kill -0 "$pid" 2>/dev/null; then
    wait "$pid"
    status=$?
    [ "$status" = 0 ] || { echo "FAIL: the program ended with status $status"; exit 1; }
    echo "PASS: window '$title' ${width} x ${height}; the program ended when the window was closed"
    exit 0
  fi
  sleep 0.1
done
echo "FAIL: the program still runs 5 s after its window was closed"
exit 1
