#!/usr/bin/env bash
# The window as a screen reader reads it over AT-SPI (screen_reader_check.py),
# on a session bus and accessibility bus of its own. Run on a virtual display
# (virtual_display.sh); arguments: note-gleaner python3 samples-folder.
# Ends with 77 (skipped) when the accessibility bus cannot be started.
set -u
program=$1
python=$2
samples=$3
here=$(cd "$(dirname "$0")" && pwd)

skip() {
  echo "SKIP: $*"
  exit 77
}
command -v dbus-run-session >/dev/null || skip "dbus-run-session is missing (Debian package dbus)"
launcher=""
for candidate in /usr/libexec/at-spi-bus-launcher /usr/lib/at-spi2-core/at-spi-bus-launcher; do
  [ -x "$candidate" ] && launcher=$candidate && break
done
[ -n "$launcher" ] || skip "at-spi-bus-launcher is missing (Debian package at-spi2-core)"
"$python" -c 'import pyatspi' 2>/dev/null || skip "$python cannot import pyatspi (Debian package python3-pyatspi)"

if [ -z "${QNG_ON_OWN_BUS:-}" ]; then
  QNG_ON_OWN_BUS=1 exec dbus-run-session -- "$0" "$@"
fi

home=$(mktemp -d)
pids=()
trap 'for p in "${pids[@]}"; do kill "$p" 2>/dev/null; done; rm -rf "$home"' EXIT
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"

"$launcher" --launch-immediately >/dev/null 2>&1 &
pids+=($!)
bus=""
for _ in $(seq 1 50); do
  bus=$(dbus-send --session --print-reply --dest=org.a11y.Bus /org/a11y/bus org.a11y.Bus.GetAddress 2>/dev/null |
    sed -n 's/^ *string "\(.*\)"$/\1/p')
  [ -n "$bus" ] && break
  sleep 0.1
done
[ -n "$bus" ] || skip "the accessibility bus did not start"

# The sample with two notes; the program told to speak to the bus as it
# does when a screen reader runs.
QT_LINUX_ACCESSIBILITY_ALWAYS_ON=1 "$program" "$samples/Budget.xlsx" >"$home/program.log" 2>&1 &
pids+=($!)
"$python" "$here/screen_reader_check.py" 2
status=$?
[ $status -eq 0 ] || sed 's/^/program: /' "$home/program.log"
exit $status
