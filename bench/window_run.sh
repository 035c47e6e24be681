#!/bin/sh
# The window's extraction run against note-gleaner-cli --jobs 1 on the same
# workbooks: 1,000 workbooks of 20 comments, and one of 100,000 comments;
# then, where bench/make_window_cases.py has made them, the scale cases: one
# note of 20,000,000 characters among ordinary ones, 5,000,000 comments in
# one workbook, and 200,000 workbooks 50 folders deep added through "Add
# All Excel File(s) In Folder" (walk and run timed together).
#
#   bench/window_run.sh [BUILD_FOLDER] [BENCH_FOLDER] [CASES_FOLDER]
#
# BUILD_FOLDER (default build) must hold bin/window-run-bench and
# bin/note-gleaner-cli; BENCH_FOLDER (default /tmp/qng-bench) the workbooks
# that bench/make_workbooks.py makes; CASES_FOLDER (default
# /tmp/qng-window) those of bench/make_window_cases.py. The goals: every
# run at most 1.5 times the command line's time (walk included), the
# window drawn within 0.3 s of its start, every repaint after a run under
# 100 ms, and the window's peak memory at most the command line's plus 150
# bytes per results row.
set -eu
build=${1:-build}
data=${2:-/tmp/qng-bench}
cases=${3:-/tmp/qng-window}
[ -x "$build/bin/window-run-bench" ] || { echo "no $build/bin/window-run-bench: build the target window-run-bench" >&2; exit 1; }
[ -d "$data/small" ] && [ -f "$data/big.xlsx" ] || { echo "no workbooks in $data: run bench/make_workbooks.py" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

inputs="$data/small $data/big.xlsx"
for c in giant_note.xlsx many_rows.xlsx deep; do
  if [ -e "$cases/$c" ]; then inputs="$inputs $cases/$c"; else echo "(no $cases/$c: bench/make_window_cases.py makes it)"; fi
done
echo "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
for input in $inputs; do
  echo "== $input"
  walk=""
  [ "$(basename "$input")" = deep ] && walk=--walk
  # Best of three for each side; the first run also warms the file cache.
  for side in cli window; do
    best=""
    for _ in 1 2 3; do
      if [ $side = cli ]; then
        /usr/bin/time -f "%e %M" -o "$out/t" "$build/bin/note-gleaner-cli" --jobs 1 -o "$out/cli.txt" "$input"
      else
        /usr/bin/time -f "%e %M" -o "$out/t" "$build/bin/window-run-bench" $walk "$input" >"$out/window.txt" 2>"$out/err.txt"
      fi
      read -r secs kb <"$out/t"
      if [ -z "$best" ] || awk "BEGIN{exit !($secs < $best)}"; then
        best=$secs
        bestkb=$kb
        [ $side = window ] && cp "$out/window.txt" "$out/best.txt"
      fi
    done
    echo "$side: best ${best} s of 3, peak RSS $((bestkb / 1024)) MiB (whole process)"
    if [ $side = window ]; then sed 's/^/  /' "$out/best.txt"; fi
  done
done
