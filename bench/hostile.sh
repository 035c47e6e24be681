#!/usr/bin/env bash
# bench/hostile.sh [FOLDER] [TOOL]
# Reads each crafted file that bench/make_hostile.py writes into FOLDER
# (default /tmp/qng-hostile; made when missing, or always with
# QNG_HOSTILE_REMAKE=1) with note-gleaner-cli (default
# build/bin/note-gleaner-cli) and prints, per file, its size, the wall time,
# the peak resident memory (/usr/bin/time -v), the exit status and the
# first line the tool wrote to stderr, with pass or fail against the bound
# every input must keep: under 2 s and under 256 MiB, except a file that
# holds one huge text on purpose (comment_900mib.xlsx: its 900 MiB text
# may cost about 1.5 times its size, 1,350 MiB, and the time that takes).
# A run is stopped after 120 s or above 4 GiB of address space, and then
# fails; so does an exit status other than 0 or 1 (a crash).
# The exit status is 1 when some file failed its bound.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=${1:-/tmp/qng-hostile}
tool=${2:-$here/../build/bin/note-gleaner-cli}

# "seconds MiB" for a file; "-" leaves that one unbounded.
bound_for() {
  case "$1" in
    comment_900mib.*) echo "- 1350" ;;
    *) echo "2 256" ;;
  esac
}

[ -x "$tool" ] || { echo "no tool at $tool: build it, or pass its path" >&2; exit 2; }
[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 2; }
if [ ! -d "$folder" ] || [ -z "$(ls -A "$folder" 2>/dev/null)" ] || [ "${QNG_HOSTILE_REMAKE:-0}" = 1 ]; then
  mkdir -p "$folder"
  /usr/bin/python3 "$here/make_hostile.py" "$folder" || { echo "make_hostile.py failed" >&2; exit 2; }
fi

echo "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC'); $("$tool" --version 2>/dev/null)"
printf '%-28s %10s %8s %9s %5s %-10s %-5s %s\n' case bytes 'wall s' 'peak MiB' exit bound verdict 'stderr (first line)'
failed=0
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for f in "$folder"/*; do
  [ -f "$f" ] || continue
  # The tool's output goes to a file, not to a pipe, as a user's would.
  ( ulimit -v $((4 * 1024 * 1024))
    exec /usr/bin/time -v -o "$work/time" timeout -s KILL 120 \
      "$tool" --jobs 1 --format tsv --output "$work/out" "$f" ) 2>"$work/err" >/dev/null
  status=$?
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time")
  peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.1f", $2 / 1024}' "$work/time")
  # /usr/bin/time reports a killed command as "Command terminated by signal".
  if grep -q 'terminated by signal' "$work/time"; then status="sig$(grep -o 'signal [0-9]*' "$work/time" | cut -d' ' -f2)"; fi
  read -r limit_s limit_mib <<<"$(bound_for "$(basename "$f")")"
  verdict=pass
  if [ -z "$wall" ] || [ -z "$peak" ] || awk -v w="$wall" -v p="$peak" -v lw="$limit_s" -v lp="$limit_mib" \
       'BEGIN { exit !((lw != "-" && w >= lw) || (lp != "-" && p >= lp)) }'; then
    verdict=FAIL
    failed=1
  fi
  case "$status" in 0|1) ;; *) verdict=FAIL; failed=1 ;; esac
  printf '%-28s %10d %8.2f %9s %5s %-10s %-5s %s\n' "$(basename "$f")" "$(stat -c %s "$f")" "${wall:-0}" "${peak:-?}" \
    "$status" "<${limit_s}s <${limit_mib}M" "$verdict" "$(grep -v '^\s*$' "$work/err" | head -n 1 | cut -c1-90)"
done
exit $failed
