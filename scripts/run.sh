#!/usr/bin/env bash
# Installs what is missing, builds, and starts Vexlo (under Xvfb when there
# is no display, with a session bus of its own when there is none, so the
# tray icon and the notifications have one).
#   scripts/run.sh [ARGS]             install, build, start
#   scripts/run.sh --no-build [ARGS]  start the program already built in build/
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build=1
if [ "${1:-}" = "--no-build" ]; then
  build=0
  shift
fi
if [ "$build" = 1 ]; then
  bash "$root/scripts/setup.sh"
  bash "$root/scripts/build.sh"
elif [ ! -x "$root/build/vexlo" ]; then
  echo "run: build/vexlo is not built yet: run scripts/run.sh without --no-build once" >&2
  exit 1
fi
run=("$root/build/vexlo" "$@")
if [ -z "${DBUS_SESSION_BUS_ADDRESS:-}" ] && command -v dbus-run-session >/dev/null; then
  run=(dbus-run-session -- "${run[@]}")
fi
if [ -z "${DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1920x1080x24" "${run[@]}"
fi
exec "${run[@]}"
