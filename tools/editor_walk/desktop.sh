#!/usr/bin/env bash
# A desktop of its own for walking the video editor by hand or by script:
# a fresh home and XDG folders under $WALK_BASE, an X server on $WALK_DISPLAY
# with openbox, and a bare session bus, as the window tests have them.
# Sourced by walk.sh; its functions drive the program's windows.
set -u
: "${WALK_BASE:?the folder the walk keeps its home in}"
: "${WALK_DISPLAY:?an X display number of your own, e.g. :140}"
: "${VEXLO_BUILD_DIR:?the build folder with vexlo and vexlo-devtool}"
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
source_dir="$(cd "$here/../.." && pwd)"

walk_pids=()

desktop_up() {
  rm -rf "$WALK_BASE"
  mkdir -p "$WALK_BASE"/{home,data,config,cache,state,runtime,tmp}
  chmod 700 "$WALK_BASE/runtime"
  export HOME="$WALK_BASE/home" XDG_DATA_HOME="$WALK_BASE/data" XDG_CONFIG_HOME="$WALK_BASE/config" \
         XDG_CACHE_HOME="$WALK_BASE/cache" XDG_STATE_HOME="$WALK_BASE/state" XDG_RUNTIME_DIR="$WALK_BASE/runtime" \
         TMPDIR="$WALK_BASE/tmp" DISPLAY="$WALK_DISPLAY"
  Xvfb "$WALK_DISPLAY" -screen 0 1920x1080x24 -nolisten tcp -noreset >"$WALK_BASE/xvfb.log" 2>&1 &
  walk_pids+=($!)
  for _ in $(seq 100); do xdpyinfo >/dev/null 2>&1 && break; sleep 0.1; done
  unset DBUS_SESSION_BUS_ADDRESS
  exec 4>"$WALK_BASE/bus"
  dbus-daemon --config-file="$source_dir/tests/bare_session_bus.conf" --nofork --print-address=4 >"$WALK_BASE/bus.log" 2>&1 &
  walk_pids+=($!)
  exec 4>&-
  for _ in $(seq 100); do [ -s "$WALK_BASE/bus" ] && break; sleep 0.1; done
  export DBUS_SESSION_BUS_ADDRESS="$(head -1 "$WALK_BASE/bus")"
  openbox >"$WALK_BASE/openbox.log" 2>&1 &
  walk_pids+=($!)
  sleep 1
}

# Ends only what this desktop started, by the ids it kept.
desktop_down() {
  local pid
  for pid in "${walk_pids[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${walk_pids[@]}"; do wait "$pid" 2>/dev/null; done
  walk_pids=()
}

devtool() { "$VEXLO_BUILD_DIR/vexlo-devtool" "$@"; }

# The interface language saved as a person's settings would hold it.
set_language() {
  local record
  record="$(devtool call get_settings '{}')"
  devtool call save_settings "{\"settings\": $(python3 -c 'import json,sys; s=json.loads(sys.argv[1]); s["interfaceLanguage"]=sys.argv[2]; print(json.dumps(s))' "$record" "$1")}" >/dev/null
}

# The program started with its editor open (on the package $1, if given).
program_up() {
  if [ -n "${1:-}" ]; then export VEXLO_NLE_PROJECT="$1"; else unset VEXLO_NLE_PROJECT; fi
  VEXLO_OPEN_NLE=1 "$VEXLO_BUILD_DIR/vexlo" >"$WALK_BASE/program.log" 2>&1 &
  walk_pids+=($!)
  program_pid=$!
  for _ in $(seq 900); do editor >/dev/null && break; sleep 0.1; done
  sleep 4
}

program_down() {
  [ -n "${program_pid:-}" ] && kill "$program_pid" 2>/dev/null && wait "$program_pid" 2>/dev/null
  program_pid=
}

editor() { xdotool search --onlyvisible --classname '^nle-editor$' 2>/dev/null | head -1; }

# A click at a point of the editor window, as the page lays it out.
# The window's place on the screen is read each time: the window manager
# may have moved it.
at() {
  local x y
  read -r x y < <(xwininfo -id "$(editor)" | awk '/Absolute upper-left X/ {x=$4} /Absolute upper-left Y/ {y=$4} END {print x, y}')
  xdotool mousemove $((x + $1)) $((y + $2)) sleep 0.2 click 1
  sleep "${3:-1}"
}
keys() { xdotool key --clearmodifiers "$@"; sleep 1; }

# The editor window (the whole screen when it is not open) kept as
# $WALK_SHOTS/$1.png, and its Latin words as the OCR engine reads them in
# $1.txt.
shot() {
  mkdir -p "$WALK_SHOTS"
  local w
  w="$(editor)"
  import -window "${w:-root}" "$WALK_SHOTS/$1.png"
  "$VEXLO_BUILD_DIR/vexlo-ocr" "$WALK_SHOTS/$1.png" >"$WALK_SHOTS/$1.txt" 2>/dev/null || true
}
