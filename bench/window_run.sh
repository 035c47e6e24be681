#!/bin/sh
# The window's extraction run against note-gleaner-cli --jobs 1 on the same
# workbooks: 1,000 workbooks of 20 comments, and one of 100,000 comments.
#
#   bench/window_run.sh [BUILD_FOLDER] [BENCH_FOLDER]
#
# BUILD_FOLDER (default build) must hold bin/window-run-bench and
# bin/note-gleaner-cli; BENCH_FOLDER (default /tmp/qng-bench) the workbooks
# that bench/make_workbooks.py makes. The goal: the window takes at most
# twice the command line's time, and its memory stays under twice the
# results' text plus the window's own fixed overhead.
set -eu
build=${1:-build}
data=${2:-/tmp/qng-bench}
[ -x "$build/bin/window-run-bench" ] || { echo "no $build/bin/window-run-bench: build the target window-run-bench" >&2; exit 1; }
[ -d "$data/small" ] && [ -f "$data/big.xlsx" ] || { echo "no workbooks in $data: run bench/make_workbooks.py" >&2; exit 1; }

out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

for input in "$data/small" "$data/big.xlsx"; do
  echo "== $input"
  # Best of three for each side; the first run also warms the file cache.
  for side in cli window; do
    best=""
    for _ in 1 2 3; do
      if [ $side = cli ]; then
        /usr/bin/time -f "%e %M" -o "$out/t" "$build/bin/note-gleaner-cli" --jobs 1 -o "$out/cli.txt" "$input"
      else
        /usr/bin/time -f "%e %M" -o "$out/t" "$build/bin/window-run-bench" "$input" >"$out/window.txt" 2>"$out/err.txt"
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
