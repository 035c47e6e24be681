#!/usr/bin/env bash
# The folder walk against `find TREE -type f` on a generated tree of 10,000
# folders and 100,000 files. Target: the walk takes at most 3 times as long.
# Not a test: the numbers depend on the machine, its disk cache and its load.
#
#   bench/folder_walk.sh [BUILD] [TREE]
#     BUILD  a configured build folder with qng_intake built (default build)
#     TREE   where the tree is made, once (default /tmp/qng-folder-walk)
#   RUNS=5 sets how many runs give each median.
set -euo pipefail

here="$(cd "$(dirname "$0")" && pwd)"
root="$(cd "$here/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
tree="${2:-/tmp/qng-folder-walk}"
runs="${RUNS:-5}"

if [ ! -f "$tree/.complete" ]; then
  rm -rf "$tree"
  /usr/bin/python3 - "$tree" <<'PY'
import os, sys
tree = sys.argv[1]
# 100 folders with 99 subfolders each: 10,000 folders; 10 files in each of
# them: 100,000 files, of mixed extensions.
ext = ["xls", "xlsx", "ods", "txt", "csv"]
for i in range(100):
    top = os.path.join(tree, "dept%03d" % i)
    for j in range(100):
        folder = top if j == 0 else os.path.join(top, "team%02d" % j)
        os.makedirs(folder, exist_ok=True)
        for k in range(10):
            with open(os.path.join(folder, "book%d.%s" % (k, ext[k % len(ext)])), "w") as f:
                f.write("x")
open(os.path.join(tree, ".complete"), "w").close()
PY
fi

cmake --build "$build" --target qng_intake >/dev/null
bin="$build/folder_walk_bench"
g++ -std=c++20 -O2 -DNDEBUG -I"$root" "$here/folder_walk_bench.cpp" -o "$bin" \
  "$build/intake/libqng_intake.a" "$build/platform/libqng_platform.a" "$build/rules/libqng_rules.a" \
  "$build/workbook/libqng_workbook.a" \
  $(pkg-config --cflags --libs Qt6Core) -fPIC

folders=$(find "$tree" -type d | wc -l)
files=$(find "$tree" -type f | wc -l)
echo "tree $tree: $folders folders, $files files (the walk skips the hidden marker file)"

# Warm the cache, then the median of RUNS runs of find.
find "$tree" -type f >/dev/null
times=()
for ((k = 0; k < runs; k++)); do
  t0=$(date +%s.%N)
  find "$tree" -type f >/dev/null
  t1=$(date +%s.%N)
  times+=("$(echo "$t1 - $t0" | bc -l)")
done
find_median=$(printf '%s\n' "${times[@]}" | sort -g | sed -n "$(( (runs + 1) / 2 ))p")
printf 'find -type f: median %.3f s\n' "$find_median"

walk=$("$bin" "$tree" "$runs")
echo "folder walk:  $walk"
walk_median=$(echo "$walk" | sed -E 's/.*median ([0-9.]+) s.*/\1/')
printf 'ratio %.2f (target at most 3)\n' "$(echo "$walk_median / $find_median" | bc -l)"
