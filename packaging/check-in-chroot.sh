#!/usr/bin/env bash
# The fresh-machine check of the Debian packages, on a clean Debian 12
# system kept in a chroot folder. Needs root. Arguments:
#   CLI.deb WINDOW.deb CHROOT_FOLDER [PYTHON.deb]
# When CHROOT_FOLDER does not exist, it is made with
#   debootstrap --variant=minbase bookworm CHROOT_FOLDER MIRROR
# from the Debian mirror this machine's apt uses. The folder itself stays
# clean: each check works on a copy of it beside it, removed at the end.
#
# 1. The command-line package alone: it installs without any Qt package
#    and lists the comments of the sample workbooks.
# 2. Both packages: the window starts from the installed files, the
#    installed desktop entry passes desktop-file-validate, and "Open with"
#    through gio opens a workbook in the window (packaging/window-in-chroot.sh;
#    a picture of the window after it is kept as package-check-window.png
#    beside the packages).
# 3. With PYTHON.deb, the Python module: it installs with what Debian's
#    python3 needs and reads the samples as the command-line tool does.
# 4. lintian on the packages, hardening-check on the installed programs and
#    appstreamcli on the installed AppStream file; no error and no warning.
set -euo pipefail
here=$(dirname "$(realpath "$0")")
source_dir=$(dirname "$here")
cli_deb=$(realpath "$1")
window_deb=$(realpath "$2")
clean=$(realpath -m "$3")
python_deb=""
if [ -n "${4:-}" ]; then python_deb=$(realpath "$4"); fi
# The picture of the window after "Open with" and a run, beside the packages.
picture=$(dirname "$window_deb")/package-check-window.png
[ "$(id -u)" -eq 0 ] || { echo "check-in-chroot.sh needs root (chroot, mount)" >&2; exit 2; }

# The Debian mirror of this machine's apt sources (deb822 or one-line form).
mirror() {
  local m
  m=$(sed -n 's/^URIs: *\([^ ]*\).*/\1/p' /etc/apt/sources.list.d/debian.sources 2>/dev/null | head -1)
  [ -n "$m" ] || m=$(awk '$1 == "deb" && $3 == "bookworm" { print $2; exit }' /etc/apt/sources.list 2>/dev/null)
  echo "${m:-http://deb.debian.org/debian}"
}

if [ ! -e "$clean" ]; then
  echo "== debootstrap --variant=minbase bookworm $clean $(mirror)"
  debootstrap --variant=minbase bookworm "$clean.part" "$(mirror)" >"$clean.debootstrap.log" 2>&1 ||
    { tail -20 "$clean.debootstrap.log"; exit 1; }
  # The same apt sources as this machine (security updates included).
  if [ -f /etc/apt/sources.list.d/debian.sources ]; then
    cp /etc/apt/sources.list.d/debian.sources "$clean.part/etc/apt/sources.list.d/"
    rm -f "$clean.part/etc/apt/sources.list"
  fi
  mv "$clean.part" "$clean"
fi
[ -f "$clean/etc/debian_version" ] || { echo "$clean is not a Debian system" >&2; exit 2; }

root=$(mktemp -d "$clean.check.XXXXXX")
mounted=()
cleanup() {
  # A process of the check may still be leaving; give it a moment.
  for ((i = ${#mounted[@]} - 1; i >= 0; i--)); do
    umount "${mounted[i]}" 2>/dev/null || { sleep 2; umount "${mounted[i]}"; } || true
  done
  if ! grep -q " $root/" /proc/mounts; then rm -rf --one-file-system "$root"; fi
}
trap cleanup EXIT
echo "== copy of $clean in $root"
cp -a "$clean/." "$root/"
mount -t proc proc "$root/proc" && mounted+=("$root/proc")
mount --bind /dev "$root/dev" && mounted+=("$root/dev")
cp /etc/resolv.conf "$root/etc/resolv.conf"
mkdir -p "$root/tmp/check/samples"
cp "$cli_deb" "$window_deb" $python_deb "$here/window-in-chroot.sh" "$source_dir/tests/e2e/window_session.sh" "$root/tmp/check/"
cp "$source_dir"/Samples/*.xls* "$source_dir"/Samples/*.ods "$root/tmp/check/samples/"

in_root() { chroot "$root" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME=/root LANG=C.UTF-8 DEBIAN_FRONTEND=noninteractive "$@"; }
packages() { in_root dpkg-query -W -f '${Package}\n' | sort; }
# apt-get install in the chroot, its output kept in /tmp/check/LOG.log and
# shown when it fails; then the download and disk sizes apt announced.
apt_install() {
  local log=$1
  shift
  in_root apt-get install -y -o Dpkg::Use-Pty=0 "$@" >"$root/tmp/check/$log.log" 2>&1 ||
    { tail -30 "$root/tmp/check/$log.log"; echo "FAIL: apt-get install $*"; exit 1; }
  grep -E '^(Need to get|After this operation)' "$root/tmp/check/$log.log" || true
}
cli=$(basename "$cli_deb")
window=$(basename "$window_deb")

echo "== apt install ./$cli alone"
in_root apt-get update -qq
before=$(packages)
needed=$(in_root apt-get install -s --no-install-recommends "/tmp/check/$cli" | grep -c '^Inst ')
apt_install cli-install "/tmp/check/$cli"
added=$(comm -13 <(echo "$before") <(packages))
echo "$(echo "$added" | wc -l) packages installed ($needed without the recommended ones): $(echo $added)"
graphics=$(echo "$added" | grep -E '^(libqt|qt[0-9]|libx11-|libxcb|libwayland|libgl1|libglx|libegl|libopengl|libdrm)' || true)
[ -z "$graphics" ] || { echo "FAIL: the command-line package brought Qt or graphics packages: $graphics"; exit 1; }
echo "no Qt, X11 or OpenGL package among them"

echo "== note-gleaner-cli on the sample workbooks"
in_root note-gleaner-cli --version
in_root note-gleaner-cli --format tsv /tmp/check/samples >"$root/tmp/check/samples.tsv"
[ -s "$root/tmp/check/samples.tsv" ] || { echo "FAIL: note-gleaner-cli listed no comment"; exit 1; }
echo "$(wc -l <"$root/tmp/check/samples.tsv") comments listed, the first:"
head -3 "$root/tmp/check/samples.tsv"
# The compound-file library is loaded only when a compound file is opened,
# so nothing above needed it: the package must have brought it. A file that
# is only the compound-file signature is damaged, once the library is there.
printf '\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1' >"$root/tmp/check/signature.xls"
cfb=$(in_root note-gleaner-cli /tmp/check/signature.xls 2>&1 >/dev/null || true)
case $cfb in
  *"is damaged"*) echo "compound files: $cfb" ;;
  *) echo "FAIL: the compound-file reader did not start: $cfb"; exit 1 ;;
esac

echo "== apt install ./$window (and xvfb, xauth, xdotool, desktop-file-utils, gio and the type database for the check)"
before=$(packages)
apt_install window-install "/tmp/check/$window"
echo "$(comm -13 <(echo "$before") <(packages) | wc -l) packages installed"
apt_install check-tools --no-install-recommends xvfb xauth xdotool x11-apps desktop-file-utils libglib2.0-bin \
  shared-mime-info >/dev/null
entry=/usr/share/applications/com.brackwell_software.QuilletNoteGleanerKit.desktop
# The tools' triggers come after the package: bring the menu's type cache up to date.
in_root update-desktop-database -q /usr/share/applications

echo "== desktop-file-validate $entry"
in_root desktop-file-validate "$entry"
echo "valid"

echo "== the window"
in_root timeout 120 xvfb-run -a -s "-screen 0 1024x768x24" /tmp/check/window-in-chroot.sh \
  "/tmp/check/samples/Project plan.xlsx" /tmp/check/window.xwd
convert "xwd:$root/tmp/check/window.xwd" "$picture"
echo "the window after the run: $picture"

if [ -n "$python_deb" ]; then
  python=$(basename "$python_deb")
  echo "== apt install ./$python, then the samples through the module"
  before=$(packages)
  apt_install python-install "/tmp/check/$python"
  echo "$(comm -13 <(echo "$before") <(packages) | wc -l) packages installed"
  in_root note-gleaner-cli --format jsonl /tmp/check/samples >"$root/tmp/check/samples.jsonl"
  in_root python3 -c '
import json, os, sys, quillet_notes
folder = "/tmp/check/samples"
paths = sorted(os.path.join(folder, n) for n in os.listdir(folder))
got = [c._asdict() for p in paths for c in quillet_notes.read(p)]
want = [json.loads(line) for line in open("/tmp/check/samples.jsonl", encoding="utf-8")]
print(quillet_notes.__file__, "-", len(got), "comments")
sys.exit(0 if got == want else "FAIL: the module read other comments than note-gleaner-cli")
'
fi

debs=("$cli_deb" "$window_deb" $python_deb)
echo "== lintian ${debs[*]##*/}"
# lintian refuses to look at packages as root without a warning; it runs as nobody.
lintian_out=$(cd /tmp && runuser -u nobody -- lintian --fail-on error,warning "${debs[@]}" 2>&1) ||
  { echo "$lintian_out"; echo "FAIL: lintian"; exit 1; }
echo "${lintian_out:-(nothing to report)}"
echo "overridden, with the reason:"
(cd /tmp && runuser -u nobody -- lintian --show-overrides "${debs[@]}" | grep -E '^[NO]:') || true

echo "== hardening-check of the installed programs"
# Control flow protection cannot be had on Debian 12: its C start files
# (Scrt1.o, crti.o) carry no IBT/SHSTK note, so the linker leaves it out of
# every program, Debian's own included. The window's own code calls no C
# library function whose buffer size the compiler knows, so it has no
# fortified call to find although it is built with _FORTIFY_SOURCE=2 like
# the command-line tool, where the check finds them.
hardening-check --nocfprotection "$root/usr/bin/note-gleaner-cli"
hardening-check --nocfprotection --nofortify "$root/usr/lib/quillet-note-gleaner/note-gleaner"
# The same for the Python module's extension, whose calls of that kind are
# all in pybind11's and the standard library's code with sizes unknown.
if [ -n "$python_deb" ]; then
  hardening-check --nocfprotection --nofortify "$root"/usr/lib/python3/dist-packages/quillet_notes/_reader.*.so
fi

echo "== appstreamcli validate --no-net of the installed AppStream file"
appstreamcli validate --no-net "$root"/usr/share/metainfo/com.brackwell_software.QuilletNoteGleanerKit.metainfo.xml

echo "PASS: the command-line package installs without Qt and runs; both packages install, the window"
echo "starts and opens a workbook through its desktop entry${python_deb:+; the Python module reads as the tool does};"
echo "lintian, hardening-check and appstreamcli are clean"
