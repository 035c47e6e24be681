#!/usr/bin/env bash
# Installs the Debian packages on a clean Debian system kept in a chroot and
# starts both programs from the installed files: the fresh-machine check of
# the packages. Needs root. Arguments: CLI.deb WINDOW.deb CHROOT_FOLDER
# The chroot is changed (the package, then xvfb, xauth and xdotool for the
# window check), so give it a throw-away copy, made for example with
#   debootstrap --variant=minbase bookworm DIR http://deb.debian.org/debian
set -euo pipefail
cli_deb=$(realpath "$1")
window_deb=$(realpath "$2")
root=$(realpath "$3")
[ -f "$root/etc/debian_version" ] || { echo "$root is not a Debian system" >&2; exit 2; }

mounted=()
cleanup() {
  # A process of the check may still be leaving; give it a moment.
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || { sleep 2; umount "${mounted[i]}"; } || true
  done
}
trap cleanup EXIT
for fs in proc dev; do
  if ! mountpoint -q "$root/$fs"; then
    if [ "$fs" = proc ]; then mount -t proc proc "$root/proc"; else mount --bind /dev "$root/dev"; fi
    mounted+=("$root/$fs")
  fi
done
cp /etc/resolv.conf "$root/etc/resolv.conf"
cp "$cli_deb" "$window_deb" "$root/tmp/"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }

echo "== apt install ./$(basename "$cli_deb") ./$(basename "$window_deb")"
in_root apt-get update -qq
in_root sh -c "cd /tmp && apt-get install -y -q ./$(basename "$cli_deb") ./$(basename "$window_deb")"

echo "== note-gleaner-cli from the PATH"
in_root note-gleaner-cli --version
in_root note-gleaner-cli /usr/lib/quillet-note-gleaner/Samples

echo "== the window from the installed files (xvfb, xauth and xdotool added for this check)"
in_root apt-get install -y -q --no-install-recommends xvfb xauth xdotool >/dev/null
cat >"$root/tmp/start-window.sh" <<'SCRIPT'
#!/bin/sh
# Starts the installed program as a new user would, waits for its window,
# and checks that it found its side files beside the real executable: the
# first start records the sample workbooks it finds in the settings.
home=$(mktemp -d)
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run
mkdir -p "$XDG_RUNTIME_DIR" && chmod 700 "$XDG_RUNTIME_DIR"
note-gleaner >"$home/log" 2>&1 &
pid=$!
status=1
for _ in $(seq 1 100); do
  if xdotool search --onlyvisible --name '^Quillet Note Gleaner Kit$' >/dev/null 2>&1; then status=0; break; fi
  kill -0 $pid 2>/dev/null || break
  sleep 0.1
done
if [ $status = 0 ] && xdotool search --onlyvisible --name '^Application Error$' >/dev/null 2>&1; then
  echo "an error report appeared"; status=1
fi
if [ $status = 0 ] && ! cat "$XDG_CONFIG_HOME"/Brackwell/* 2>/dev/null | grep -q '^Snapshot=.'; then
  echo "the program did not find its sample workbooks"; status=1
fi
kill $pid 2>/dev/null; wait $pid 2>/dev/null
[ $status = 0 ] && echo "window 'Quillet Note Gleaner Kit' shown from $(readlink -f "$(command -v note-gleaner)")" ||
  { echo "the window did not start:"; cat "$home/log"; }
rm -rf "$home"
exit $status
SCRIPT
chmod +x "$root/tmp/start-window.sh"
in_root timeout 60 xvfb-run -a /tmp/start-window.sh
echo "PASS: the package installs and both programs start"
