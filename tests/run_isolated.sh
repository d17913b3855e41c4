#!/usr/bin/env bash
# Runs one test program with HOME and the XDG folders in a fresh temporary
# folder, so no test reads or writes the developer's own settings or data.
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
       VEXLO_TEST_TMP="$base/tmp"
if [ "$xvfb" = 1 ]; then
  xvfb-run -a -s "-screen 0 1920x1080x24 -nolisten tcp" "$@"
else
  "$@"
fi
