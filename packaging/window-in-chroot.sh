#!/usr/bin/env bash
# The installed window program on the clean system, run there by
# check-in-chroot.sh under xvfb-run, beside tests/e2e/window_session.sh:
# 1. `note-gleaner` from the PATH shows its window and finds its side files
#    beside the real executable (the first start records the sample
#    workbooks it finds in the settings);
# 2. "Open with": `gio open WORKBOOK` starts the program through the
#    installed desktop entry (Exec=note-gleaner %F) with the workbook, and
#    the workbook is in the input list: an extraction run saved as a text
#    file gives exactly what note-gleaner-cli gives for that workbook.
# Arguments: WORKBOOK (a path with a space in it tests the %F quoting too)
# and PICTURE, where the window after the run is saved (xwd's format).
set -u
workbook=$1
picture=$2
program=note-gleaner
entry=com.brackwell_software.QuilletNoteGleanerKit.desktop
title_box='^Quillet Note Gleaner$'   # the short title the program's boxes carry
source "$(dirname "$0")/window_session.sh"

echo "-- note-gleaner from the PATH ($(readlink -f "$(command -v note-gleaner)"))"
start_program
cat "$XDG_CONFIG_HOME"/Brackwell/* 2>/dev/null | grep -q '^Snapshot=.' ||
  fail "the program did not find its sample workbooks"
echo "window 'Quillet Note Gleaner Kit' shown; sample workbooks found"
kill "$pid" && wait "$pid" 2>/dev/null
pid=""

echo "-- \"Open with\": gio open '$workbook'"
type=$(gio info -a standard::content-type "$workbook" | sed -n 's/^ *standard::content-type: //p')
default=$(gio mime "$type" | sed -n '1s/.*: //p')
echo "content type $type, default application $default"
[ "$default" = "$entry" ] || fail "the installed entry is not the application for $type"
gio open "$workbook" >"$home/program.log" 2>&1 || fail "gio open failed"
main=""
deadline=$((SECONDS + 10))
while [ -z "$main" ] && ((SECONDS < deadline)); do
  main=$(xdotool search --onlyvisible --name '^Quillet Note Gleaner Kit$' 2>/dev/null | head -1)
  sleep 0.1
done
[ -n "$main" ] || fail "no window within 10 s of gio open"
pid=$(xdotool getwindowpid "$main") || fail "the window names no process"
echo "started as: $(tr '\0' ' ' <"/proc/$pid/cmdline")"

click "$main" 268 318                        # Start Extracting
box=$(wait_window "$title_box") || exit 1
keys_to "$box" Return                        # "Done."
wait_gone "$box" "$title_box"
saved=$home/results.txt
click "$main" 136 526                        # Save Results As Text File
dialog=$(wait_window '^Save$') || exit 1
timeout 5 xdotool windowfocus --sync "$dialog" || fail "the save dialog did not take the keyboard focus"
xdotool type --delay 20 "$saved" || fail "could not type into the save dialog"
keys_to "$dialog" Return
wait_gone "$dialog" '^Save$'

expected=$home/expected.txt
note-gleaner-cli --format text --output "$expected" "$workbook" || fail "note-gleaner-cli could not list $workbook"
deadline=$((SECONDS + 10))
until cmp -s "$saved" "$expected"; do
  ((SECONDS < deadline)) || { diff "$expected" "$saved" | head -20; fail "the saved results differ from note-gleaner-cli's"; }
  check_running
  sleep 0.1
done
echo "the workbook was in the input list: $(wc -l <"$saved") result lines saved, as note-gleaner-cli lists it"
xwd -silent -id "$main" >"$picture" || fail "could not take the picture of the window"
