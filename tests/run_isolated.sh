#!/usr/bin/env bash
# Runs one test program with HOME, the XDG folders and TMPDIR in a fresh
# temporary folder, so no test reads or writes the developer's own settings or
# data, and whatever scratch a test leaves behind goes with the folder.
#   run_isolated.sh [--xvfb] PROGRAM [ARGS...]
set -u
xvfb=0
if [ "${1:-}" = "--xvfb" ]; then xvfb=1; shift; fi
base="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-test.XXXXXX")"
trap 'rm -rf "$base"' EXIT
mkdir -p "$base/home" "$base/data" "$base/config" "$base/cache" "$base/state" "$base/runtime" "$base/tmp"
chmod 700 "$base/runtime"
export HOME="$base/home" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
       XDG_CACHE_HOME="$base/cache" XDG_STATE_HOME="$base/state" XDG_RUNTIME_DIR="$base/runtime" \
       VEXLO_TEST_TMP="$base/tmp" TMPDIR="$base/tmp"
if [ "$xvfb" = 1 ]; then
  # The server picks a free display itself (-displayfd), so tests started in
  # parallel never race for the same display number; -noreset keeps it up
  # between a test's clients instead of restarting when the last one leaves.
  exec 3>"$base/display"
  Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$base/xvfb.log" 2>&1 &
  xvfb_pid=$!
  exec 3>&-
  for _ in $(seq 200); do
    [ -s "$base/display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.05
  done
  if [ ! -s "$base/display" ]; then
    echo "run_isolated: Xvfb did not start" >&2
    cat "$base/xvfb.log" >&2
    exit 1
  fi
  export DISPLAY=":$(tr -d '[:space:]' <"$base/display")"
  "$@"
  rc=$?
  kill "$xvfb_pid" 2>/dev/null
  wait "$xvfb_pid" 2>/dev/null
  exit "$rc"
else
  "$@"
fi
