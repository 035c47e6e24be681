# Sourced by the window tests that run on a virtual display: a private home for
# the program, the steps that drive its windows with xdotool, and its start.
# The sourcing script sets `program`, and `failure_picture` when a failure
# should leave a picture of the screen; the program's output goes to
# $home/program.log.

home=$(mktemp -d)
pid=""
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  fi
  rm -rf "$home"
}
trap cleanup EXIT

# A private settings folder and temporary folder; no desktop's platform theme,
# so the dialogs are Qt's own widgets.
export HOME=$home XDG_CONFIG_HOME=$home/.config XDG_RUNTIME_DIR=$home/run TMPDIR=$home/tmp
export QT_QPA_PLATFORM=xcb QT_QPA_PLATFORMTHEME= LC_ALL=C.UTF-8
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION
mkdir -p "$XDG_RUNTIME_DIR" "$TMPDIR" && chmod 700 "$XDG_RUNTIME_DIR"

# Stops the test: says why, lists the windows on the screen, saves the
# screen as $failure_picture when that is set, and shows the program's
# output. Also called inside $(...): everything goes to standard error, and
# the caller stops on the failed status.
fail() {
  {
    echo "FAIL: $*"
    echo "windows on the screen:"
    for w in $(xdotool search --onlyvisible --name '.' 2>/dev/null); do
      echo "  $w '$(xdotool getwindowname "$w" 2>/dev/null)'"
    done
    if [ -n "${failure_picture:-}" ] && import -window root "$failure_picture" 2>/dev/null; then
      echo "screen saved as $failure_picture"
    fi
    echo "program output:"
    sed 's/^/  /' "$home/program.log" 2>/dev/null
  } >&2
  exit 1
}

# Fails as soon as the program has ended or shows its error report.
check_running() {
  kill -0 "$pid" 2>/dev/null || fail "the program ended"
  [ -z "$(xdotool search --onlyvisible --name '^Application Error$' 2>/dev/null)" ] ||
    fail "an \"Application Error\" box appeared"
}

# Prints the id of the first visible window whose title matches, other than
# the one given as second argument; waits at most 10 s.
wait_window() {
  local found deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    check_running
    found=$(xdotool search --onlyvisible --name "$1" 2>/dev/null | grep -vx "${2:-none}" | head -1)
    [ -n "$found" ] && { echo "$found"; return 0; }
    sleep 0.1
  done
  fail "no window titled '$1' within 10 s"
}

wait_gone() {
  local deadline=$((SECONDS + 10))
  while ((SECONDS < deadline)); do
    check_running
    xdotool search --onlyvisible --name "$2" 2>/dev/null | grep -qx "$1" || return 0
    sleep 0.1
  done
  fail "window $1 ('$2') still open after 10 s"
}

# Keys go to the window given, which gets the keyboard focus first.
keys_to() {
  local window=$1
  shift
  timeout 5 xdotool windowfocus --sync "$window" || fail "window $window did not take the keyboard focus"
  xdotool key --delay 50 "$@" || fail "could not press $*"
}

# A click at a point of the window's client area (pixels).
click() {
  xdotool mousemove --sync --window "$1" "$2" "$3" click 1 || fail "could not click at $2,$3"
}

# Starts the program (its id in `pid`) and waits for its main window (its
# id in `main`); the script stops when the window does not come.
start_program() {
  "$program" >"$home/program.log" 2>&1 &
  pid=$!
  main=$(wait_window '^Quillet Note Gleaner Kit$') || exit 1
}

# Closes the main window as its close box does and passes when the program
# then ends by itself with status 0 within 5 s, printing "PASS: " and the
# message given.
close_and_pass() {
  "$wm_close" "$main" || fail "could not send the close request"
  local status deadline=$((SECONDS + 5))
  while ((SECONDS < deadline)); do
    if ! kill -0 "$pid" 2>/dev/null; then
      wait "$pid"
      status=$?
      pid=""
      [ "$status" = 0 ] || fail "the program ended with status $status"
      echo "PASS: $1"
      exit 0
    fi
    sleep 0.1
  done
  fail "the program still runs 5 s after its window was closed"
}
