#!/usr/bin/env bash
# Runs one test program with HOME, the XDG folders and TMPDIR in a fresh
# temporary folder, so no test reads or writes the developer's own settings or
# data, and whatever scratch a test leaves behind goes with the folder. A
# window test (--xvfb) also gets a session bus of its own that knows no
# service folder: the machine's notification daemon, portals or file manager
# are never started for it, nor is the developer's own session reached; a
# test that wants a service on its bus starts the bus itself.
# A test that serves on a fixed loopback port (--own-network) gets a network
# namespace of its own, so tests on the same port run side by side.
# A test whose bounds are times it sees on screen or hears (--own-session)
# runs as a session of its own. Where the kernel schedules each session's
# processes as one group (autogroups), the tests and builds beside it then
# share the processors with it group by group, not thread by thread, so
# their many threads cannot starve the windows it times: beside three
# encoders of twelve threads each on its two processors, the control bar's
# turns came over a second late in the run's session, and within 110 ms in
# one of their own.
#   run_isolated.sh [--own-session] [--own-network] [--xvfb] PROGRAM [ARGS...]
set -u
if [ "${1:-}" = "--own-session" ]; then
  shift
  # Not a group leader under CTest, so setsid starts no second process and
  # the test keeps the pid CTest knows; --wait covers the other case.
  exec setsid --wait "$0" "$@"
fi
if [ "${1:-}" = "--own-network" ]; then
  shift
  # A new namespace's loopback starts down.
  exec unshare --net -- bash -c 'ip link set lo up && exec "$0" "$@"' "$0" "$@"
fi
xvfb=0
if [ "${1:-}" = "--xvfb" ]; then xvfb=1; shift; fi
base="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-test.XXXXXX")"
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/home" "$base/data" "$base/config" "$base/cache" "$base/state" "$base/runtime" "$base/tmp"
chmod 700 "$base/runtime"
export HOME="$base/home" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
       XDG_CACHE_HOME="$base/cache" XDG_STATE_HOME="$base/state" XDG_RUNTIME_DIR="$base/runtime" \
       VEXLO_TEST_TMP="$base/tmp" TMPDIR="$base/tmp"
# Waits up to 10 s for a started server to write its word (display or bus
# address) into the file $1, or for its process $2 to end.
await_word() {
  for _ in $(seq 200); do
    [ -s "$1" ] && return
    kill -0 "$2" 2>/dev/null || return
    sleep 0.05
  done
}
if [ "$xvfb" = 1 ]; then
  # The server picks a free display itself (-displayfd), so tests started in
  # parallel never race for the same display number; -noreset keeps it up
  # between a test's clients instead of restarting when the last one leaves.
  # A server that ends at its start (once seen: its keymap failed to
  # compile, on a busy machine) is started again, up to three times.
  for try in 1 2 3; do
    exec 3>"$base/display"
    Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$base/xvfb.log" 2>&1 &
    xvfb_pid=$!
    exec 3>&-
    await_word "$base/display" "$xvfb_pid"
    [ -s "$base/display" ] && break
    echo "run_isolated: Xvfb did not start (try $try of 3)" >&2
    cat "$base/xvfb.log" >&2
    kill "$xvfb_pid" 2>/dev/null
    wait "$xvfb_pid" 2>/dev/null
  done
  [ -s "$base/display" ] || exit 1
  export DISPLAY=":$(tr -d '[:space:]' <"$base/display")"
  bus_pid=
  unset DBUS_SESSION_BUS_ADDRESS
  if command -v dbus-daemon >/dev/null; then
    exec 4>"$base/bus"
    dbus-daemon --config-file="$(dirname "$0")/bare_session_bus.conf" --nofork --print-address=4 \
      >"$base/bus.log" 2>&1 &
    bus_pid=$!
    exec 4>&-
    await_word "$base/bus" "$bus_pid"
    if [ -s "$base/bus" ]; then
      DBUS_SESSION_BUS_ADDRESS="$(head -1 "$base/bus")"
      # No accessibility bus can start on it: the toolkit's bridge is not
      # sent looking for one.
      export DBUS_SESSION_BUS_ADDRESS NO_AT_BRIDGE=1
    fi
  fi
  "$@"
  rc=$?
  [ -n "$bus_pid" ] && kill "$bus_pid" 2>/dev/null && wait "$bus_pid" 2>/dev/null
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  exit "$rc"
else
  "$@"
fi
