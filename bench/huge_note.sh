#!/usr/bin/env bash
# bench/huge_note.sh [FOLDER] [TOOL...]
# One note of 900 MiB (comment_900mib.xlsx, a 3 KB zip that
# bench/make_hostile.py writes into FOLDER, default /tmp/qng-hostile) read
# by each TOOL (default build/bin/note-gleaner-cli) in each output format,
# the rows going to /dev/null: per run the wall time and the peak resident
# memory (/usr/bin/time -v), and the peak as a multiple of the note's size.
# Every format should stay within about 1.5 times the note. Several tools
# (an older build and the new one) are run in turn, format by format, so
# that their figures come from the same minutes.
set -uo pipefail
here=$(cd "$(dirname "$0")" && pwd)
folder=${1:-/tmp/qng-hostile}
shift || true
tools=("$@")
[ ${#tools[@]} -gt 0 ] || tools=("$here/../build/bin/note-gleaner-cli")
note_mib=900

[ -x /usr/bin/time ] || { echo "/usr/bin/time is missing (Debian package time)" >&2; exit 2; }
for tool in "${tools[@]}"; do [ -x "$tool" ] || { echo "no tool at $tool" >&2; exit 2; }; done
book="$folder/comment_900mib.xlsx"
if [ ! -f "$book" ]; then
  mkdir -p "$folder"
  /usr/bin/python3 "$here/make_hostile.py" "$folder" || { echo "make_hostile.py failed" >&2; exit 2; }
fi

echo "$(nproc) cores, load $(cut -d' ' -f1 /proc/loadavg), $(date -u '+%Y-%m-%d %H:%M UTC')"
printf '%-6s %-40s %8s %9s %7s %5s\n' format tool 'wall s' 'peak MiB' 'x note' exit
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
for format in tsv csv jsonl text; do
  for tool in "${tools[@]}"; do
    /usr/bin/time -v -o "$work/time" "$tool" --jobs 1 --format "$format" --output /dev/null "$book" \
      >/dev/null 2>"$work/err"
    status=$?
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {n = split($2, t, ":"); s = 0; for (i = 1; i <= n; i++) s = s * 60 + t[i]; print s}' "$work/time")
    peak=$(awk -F': ' '/Maximum resident set size/ {printf "%.0f", $2 / 1024}' "$work/time")
    printf '%-6s %-40s %8.2f %9s %7.2f %5s\n' "$format" "$(echo "$tool" | tail -c 40)" "${wall:-0}" "${peak:-?}" \
      "$(awk -v p="${peak:-0}" -v n=$note_mib 'BEGIN { print p / n }')" "$status"
  done
done
