#!/usr/bin/env bash
# fuzz/run.sh BUILD_DIR [SECONDS]
# Runs every fuzz target of BUILD_DIR/bin (a QNG_FUZZ build) for SECONDS
# (default $QNG_FUZZ_SECONDS, else 20) on seeds from the sample workbooks,
# the corpus in ../shared/corpus when it is there, and the inputs kept in
# fuzz/regressions. A crash, a sanitizer report, an input that takes more
# than 15 s or a process above 2 GiB fails the run; the input that did it is
# kept in BUILD_DIR/fuzz-artifacts/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:?usage: fuzz/run.sh BUILD_DIR [SECONDS]}" && pwd)
seconds=${2:-${QNG_FUZZ_SECONDS:-20}}

work=$(mktemp -d "${TMPDIR:-/tmp}/qng-fuzz.XXXXXX")
trap 'rm -rf "$work"' EXIT
artifacts="$build/fuzz-artifacts"
mkdir -p "$artifacts"

folders=("$root/Samples")
corpus="$root/../shared/corpus/files"
if [ -d "$corpus" ]; then
  folders+=("$corpus")
else
  echo "fuzz: no corpus at $corpus: the seeds are the sample workbooks and the kept inputs only"
fi
python3 "$root/fuzz/make_seeds.py" "$work/seeds" "${folders[@]}"

targets=("$build"/bin/fuzz_*)
[ -x "${targets[0]}" ] || { echo "fuzz: no fuzz targets in $build/bin" >&2; exit 1; }
failed=()
for bin in "${targets[@]}"; do
  t=$(basename "$bin")
  mkdir -p "$work/new/$t"
  log="$work/$t.log"
  if ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
     "$bin" -max_total_time="$seconds" -timeout=15 -rss_limit_mb=2048 \
       -artifact_prefix="$artifacts/$t-" "$work/new/$t" "$work/seeds/$t" >"$log" 2>&1; then
    echo "fuzz: $t: $(grep -Eo '^#[0-9]+[[:space:]]+DONE.*' "$log" | tail -1 || true)"
  else
    failed+=("$t")
    echo "fuzz: $t FAILED:" >&2
    grep -E '^INFO: Seed:' "$log" >&2 || true
    tail -n 80 "$log" >&2
  fi
done
if [ ${#failed[@]} -gt 0 ]; then
  echo "fuzz: failed: ${failed[*]}; the inputs are in $artifacts" >&2
  exit 1
fi
