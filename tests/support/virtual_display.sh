#!/usr/bin/env bash
# Runs a command on a virtual X display of its own and ends with its status.
# Arguments: SCREEN COMMAND [ARGUMENT...], SCREEN as WIDTHxHEIGHTxDEPTH.
#
# The server picks its display number itself (-displayfd), the first whose
# lock file and sockets are all free, and the display is probed with a client
# before the command runs; one that cannot be reached is replaced by another.
# A number chosen from the lock files alone (xvfb-run -a) can be one that a
# server out of this process's sight still holds: the program under test then
# cannot connect and its test fails for no fault of the program. Clients need
# the display's cookie, as under xvfb-run.
#
# The server never resets (-noreset). By default it resets when its last
# client leaves, here the probe, and drops a connection that arrives while it
# does: the program, started right after the probe, then "could not connect"
# now and then, more often on a busy machine.
set -u
if [ $# -lt 2 ]; then
  echo "usage: $0 WIDTHxHEIGHTxDEPTH COMMAND [ARGUMENT...]" >&2
  exit 2
fi
screen=$1
shift

dir=$(mktemp -d) || exit 1
server=""
finish() {
  if [ -n "$server" ]; then
    kill "$server" 2>/dev/null
    wait "$server" 2>/dev/null
  fi
  rm -rf "$dir"
}
trap finish EXIT

# The server reads every cookie of its file whatever display it names; the
# clients' file gets the same cookie under the number the server took.
cookie=$(mcookie) || exit 1
: >"$dir/server" || exit 1
xauth -q -f "$dir/server" add :0 . "$cookie" || exit 1
export XAUTHORITY=$dir/client

# Starts the server and waits until a client can reach it; false when it
# does not start or cannot be reached, its server stopped again.
start_server() {
  rm -f "$dir/number" "$XAUTHORITY" && mkfifo "$dir/number" && : >"$XAUTHORITY" || return 1
  Xvfb -displayfd 3 -screen 0 "$screen" -nolisten tcp -noreset -auth "$dir/server" \
    3>"$dir/number" >>"$dir/server.log" 2>&1 &
  server=$!
  local number=""
  read -r -t 30 number <"$dir/number"
  if [ -n "$number" ] && kill -0 "$server" 2>/dev/null; then
    export DISPLAY=:$number
    xauth -q add "$DISPLAY" . "$cookie" && xdpyinfo >/dev/null 2>>"$dir/server.log" && return 0
    echo "(display $DISPLAY could not be reached)" >>"$dir/server.log"
  fi
  kill "$server" 2>/dev/null
  wait "$server" 2>/dev/null
  server=""
  return 1
}

# A display that cannot be reached is none of the command's fault: another
# server is tried before the command is run.
for attempt in 1 2 3; do
  start_server && break
  if [ "$attempt" = 3 ]; then
    echo "no virtual display could be started and reached; the server said:" >&2
    sed 's/^/  /' "$dir/server.log" >&2
    exit 1
  fi
done

"$@"
