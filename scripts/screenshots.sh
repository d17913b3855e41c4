#!/usr/bin/env bash
# Takes the pictures of the program's main windows that the README shows.
# The built program runs on a screen of its own (Xvfb) with openbox, on a
# fresh profile in English, and is driven with xdotool as a person would:
# the settings window, the capture overlay with an area dragged, a
# recording's frame and control bar, the presentation launcher and its
# teleprompter, the editor with a generated recording cut into clips, and
# its export dialog. Builds nothing; non-zero, naming the window, when a
# window does not appear.
#   scripts/screenshots.sh [OUT_DIR]     (default docs/images)
#   VEXLO_BUILD_DIR                      the build folder (default build)
#   VEXLO_SCREENSHOTS_FAILED=<png>       keeps the screen as it was at a failure
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
out="$(mkdir -p "${1:-$root/docs/images}" && cd "${1:-$root/docs/images}" && pwd)"
build="${VEXLO_BUILD_DIR:-$root/build}"

fail() {
  echo "screenshots: $*" >&2
  if [ -n "${VEXLO_SCREENSHOTS_FAILED:-}" ] && [ -n "${DISPLAY:-}" ]; then
    import -window root "$VEXLO_SCREENSHOTS_FAILED" 2>/dev/null || true
  fi
  exit 1
}
if [ ! -x "$build/vexlo" ] || [ ! -x "$build/vexlo-devtool" ]; then
  fail "no built program in $build; build it first"
fi
for tool in Xvfb openbox xdotool xwininfo xprop import convert identify display ffmpeg python3; do
  command -v "$tool" >/dev/null || fail "$tool is not installed (scripts/setup.sh installs it)"
done

# ---- a fresh profile on a screen of its own ---------------------------------

base="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-screenshots.XXXXXX")"
pids=()
finish() {
  local i
  for ((i = ${#pids[@]} - 1; i >= 0; i--)); do
    kill "${pids[i]}" 2>/dev/null || true
    wait "${pids[i]}" 2>/dev/null || true
  done
  rm -rf "$base"
}
trap finish EXIT
mkdir -p "$base"/{home,data,config,cache,state,runtime,tmp}
chmod 700 "$base/runtime"
export HOME="$base/home" XDG_DATA_HOME="$base/data" XDG_CONFIG_HOME="$base/config" \
  XDG_CACHE_HOME="$base/cache" XDG_STATE_HOME="$base/state" XDG_RUNTIME_DIR="$base/runtime" \
  TMPDIR="$base/tmp" LANG=C.UTF-8
unset LC_ALL LANGUAGE DBUS_SESSION_BUS_ADDRESS VEXLO_OPEN_NLE VEXLO_NLE_PROJECT VEXLO_DISABLE_SINGLE_INSTANCE

# The server picks a free display itself, so a run never takes another's.
exec 3>"$base/display"
Xvfb -displayfd 3 -screen 0 1920x1080x24 -nolisten tcp -noreset >"$base/xvfb.log" 2>&1 &
pids+=($!)
exec 3>&-
for _ in $(seq 200); do
  [ -s "$base/display" ] && break
  sleep 0.05
done
[ -s "$base/display" ] || fail "Xvfb did not start: $(tail -1 "$base/xvfb.log")"
DISPLAY=":$(tr -d '[:space:]' <"$base/display")"
export DISPLAY

# ---- waiting for windows ----------------------------------------------------

# Whether `test` comes to hold within `seconds`, asked ten times a second.
within() {
  local until=$((SECONDS + $1))
  shift
  while [ "$SECONDS" -lt "$until" ]; do
    "$@" && return 0
    sleep 0.1
  done
  "$@"
}
# The X id of a shown window whose instance name is `label`; nothing for none.
shown() { xdotool search --onlyvisible --classname "^$1\$" 2>/dev/null | head -1; }
has_shown() { [ -n "$(shown "$1")" ]; }
gone() { [ -z "$(shown "$1")" ]; }
# Waits up to `seconds` for the window, printing its id; fails naming `what`.
await() {
  local label="$1" seconds="$2" what="$3"
  within "$seconds" has_shown "$label" || fail "$what did not appear (window \"$label\")"
  shown "$label"
}

# ---- pictures ---------------------------------------------------------------

# The screen's rectangle WxH+X+Y of a window, its frame left out.
rect_of() {
  xwininfo -id "$1" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF}
    /^ *Width:/ {w=$NF} /^ *Height:/ {h=$NF} END {print w "x" h "+" x "+" y}'
}
# The screen as shown now, cut to `rect`, once the window is painted and
# settled: at least `colours` colours, and two takes half a second apart
# alike (a page still laying out or loading its fonts changes between them)
# unless `still` is "moving" (a running clock never settles). Written as
# OUT_DIR/<name>.png, optimised when a PNG optimiser is there.
picture() {
  local name="$1" rect="$2" colours="${3:-64}" still="${4:-still}" file="$out/$1.png" take="$base/take.png"
  local last="" sum count="" i
  for ((i = 0; i < 60; i++)); do
    import -window root -crop "$rect" +repage -strip "$take"
    sum="$(md5sum <"$take")"
    # Counting the colours reads every pixel: only a take that could be kept
    # is counted.
    count=""
    if [ "$sum" = "$last" ] || [ "$still" = moving ]; then
      count="$(identify -format %k "$take")"
      if [ "$count" -ge "$colours" ]; then break; fi
    fi
    last="$sum"
    sleep 0.5
  done
  [ -n "$count" ] || count="$(identify -format %k "$take")"
  [ "$count" -ge "$colours" ] || fail "the $name window was not painted ($count colours)"
  mv "$take" "$file"
  if command -v optipng >/dev/null; then
    optipng -quiet -o2 "$file"
  elif command -v pngcrush >/dev/null; then
    pngcrush -q -ow "$file"
  fi
  echo "screenshots: $file ($(stat -c %s "$file") bytes, ${SECONDS} s in)"
}
# The pointer out of the way of hover effects.
park_pointer() { xdotool mousemove 1919 1079; }

# ---- the profile: English, no sound devices, a recording to edit -----------

devtool() { "$build/vexlo-devtool" "$@" 2>>"$base/devtool.log"; }
settings="$(devtool call get_settings '{}')" || fail "the program's settings could not be read"
python3 - "$settings" >"$base/settings.json" <<'EOF'
import json, sys
s = json.loads(sys.argv[1])
s["interfaceLanguage"] = "en"
s["video"]["captureSystemAudio"] = False
s["video"]["captureMicrophone"] = False
print(json.dumps({"settings": s}))
EOF
devtool call save_settings - <"$base/settings.json" >/dev/null || fail "the English settings could not be saved"

videos="$HOME/Videos/Vexlo"
mkdir -p "$videos"
ffmpeg -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=12 \
  -f lavfi -i "aevalsrc=0.4*sin(2*PI*330*t)*(0.55+0.45*sin(2*PI*0.8*t)):s=48000:d=12" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$videos/product-demo.mp4" ||
  fail "ffmpeg could not make the demo recording"
project="$(devtool import-recording --video "$videos/product-demo.mp4" --width 1280 --height 720 --fps 30 \
  --duration-ms 12000)" || fail "the demo recording could not be imported"

# ---- the program -------------------------------------------------------------

openbox --sm-disable >"$base/openbox.log" 2>&1 &
pids+=($!)
# A quiet backdrop for the desktop, so the overlay and the recording's
# frame lie over something.
convert -size 1920x1080 gradient:'#27344f'-'#5a6f96' "$base/backdrop.png"
display -window root "$base/backdrop.png" 2>/dev/null || true
wm_running() { xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q "window id"; }
within 20 wm_running || fail "openbox did not start"

"$build/vexlo" >"$base/vexlo.log" 2>&1 &
pids+=($!)

# The settings window: a second start hands over to the running program.
set_up() { [ -n "$(xdotool search --classname '^overlay-0$' 2>/dev/null | head -1)" ]; }
within 90 set_up || fail "the program did not set up (window \"overlay-0\")"
second_start() {
  timeout 60 "$build/vexlo" >/dev/null 2>&1 || true
  has_shown main
}
within 60 second_start || fail "the settings window did not appear (window \"main\")"
main="$(shown main)"
park_pointer
picture settings-overview "$(rect_of "$main")"

# The sidebar's Video panel, and back to the Overview.
main_at() { xwininfo -id "$main" | awk '/Absolute upper-left X/ {x=$NF} /Absolute upper-left Y/ {y=$NF} END {print x, y}'; }
click_in_main() {
  local x y
  read -r x y < <(main_at)
  xdotool mousemove $((x + $1)) $((y + $2)) click 1 2>/dev/null || true
}
click_in_main 70 229
park_pointer
sleep 1
picture settings-recording "$(rect_of "$main")"
cmp -s "$out/settings-overview.png" "$out/settings-recording.png" && fail "the Video panel did not appear"
click_in_main 70 85
sleep 1

# The editor from the Gallery's tile of the demo recording (its film
# button). The recording was imported by another process, so, as a user
# does with a project the program did not make itself, it is opened from
# the editor's start screen with "Open project…" and the path typed into
# the toolkit's folder chooser; then the recording is split twice: three
# clips on the timeline.
click_in_main 74 301
sleep 1
open_editor() {
  click_in_main 507 358
  within 10 has_shown nle-editor
}
within 40 open_editor || fail "the editor window did not appear (window \"nle-editor\")"
editor="$(shown nle-editor)"
sleep 4
# The bar's start-screen button.
xdotool mousemove --window "$editor" 29 22 click 1 2>/dev/null || true
sleep 3
editor="$(await nle-editor 20 "the editor's start screen")"
# The start screen's "Open project…", the package's path typed into the
# chooser (named after the program) and accepted; a chooser still settling
# may drop keys, so like a user the script cancels and tries again.
open_project() {
  local dialog
  xdotool mousemove --window "$editor" "$@" click 1 2>/dev/null || true
  within 15 has_shown vexlo || return 1
  dialog="$(shown vexlo)"
  sleep 1
  xdotool windowfocus "$dialog" 2>/dev/null || true
  # Out of the chooser's Recent list, which takes no typed folder.
  xdotool key --clearmodifiers alt+Home 2>/dev/null || true
  sleep 0.5
  xdotool key --clearmodifiers ctrl+l 2>/dev/null || true
  sleep 0.3
  xdotool key --clearmodifiers ctrl+a 2>/dev/null || true
  xdotool type --delay 30 "$project" 2>/dev/null || true
  sleep 0.5
  # The chooser completes a folder's name with a selected "/", which
  # would take it into the folder rather than choose it.
  xdotool key --clearmodifiers Delete 2>/dev/null || true
  sleep 0.3
  for _ in 1 2 3; do
    xdotool key --clearmodifiers Return 2>/dev/null || true
    within 3 gone vexlo && return 0
  done
  for _ in 1 2 3 4 5; do
    gone vexlo && break
    xdotool key --clearmodifiers Escape 2>/dev/null || true
    within 2 gone vexlo || true
  done
  return 1
}
opened=0
for _ in 1 2 3; do
  open_project 760 132 && { opened=1; break; }
done
[ "$opened" = 1 ] || fail "the editor's project chooser did not take the demo package (window \"vexlo\")"
sleep 4
editor="$(await nle-editor 20 "the editor on the demo package")"
journal="$project/recovery/journal.jsonl"
journal_lines() {
  local n
  n="$(grep -c . "$journal" 2>/dev/null)" || true
  echo "${n:-0}"
}
# Edits counted from here: opening and leaving the package may journal too.
journal_base="$(journal_lines)"
journalled() { [ "$(journal_lines)" -ge $((journal_base + $1)) ]; }
split_at() {
  local frames="$1" lines="$2" keys="" i
  for ((i = 0; i < frames; i++)); do keys+="Right "; done
  for _ in 1 2 3; do
    xdotool windowfocus "$editor" mousemove --window "$editor" 100 600 click 1 2>/dev/null || true
    # shellcheck disable=SC2086
    xdotool key --clearmodifiers Home $keys s 2>/dev/null || true
    within 30 journalled "$lines" && return 0
  done
  fail "the editor did not split the clip"
}
split_at 100 1
split_at 220 2
xdotool key --clearmodifiers Home 2>/dev/null || true
park_pointer
sleep 2
picture editor "$(rect_of "$editor")"

# The export dialog from the editor's Export button.
xdotool mousemove --window "$editor" 1394 22 click 1 2>/dev/null || true
sleep 2
park_pointer
sleep 1
picture export-dialog "$(rect_of "$editor")"
xdotool key --clearmodifiers Escape 2>/dev/null || true
# Closed through the window manager (openbox's Alt+F4), as a person closes
# it: the program then puts the window away itself. Destroying its X window
# from here instead (xdotool windowclose) races the program's own drawing of
# it, still repainting after the dialog closed, and an X error on a window
# that is gone ends a GTK program.
close_editor() {
  gone nle-editor && return 0
  xdotool windowactivate --sync "$editor" key --clearmodifiers alt+F4 2>/dev/null || true
  within 5 gone nle-editor
}
within 15 close_editor || fail "the editor window did not close"
xdotool windowactivate --sync "$main" 2>/dev/null || true
click_in_main 70 85
sleep 1

# The presentation launcher from the Overview's "Presentation recording".
open_launcher() {
  click_in_main 467 207
  within 3 has_shown recording-controls
}
within 40 open_launcher || fail "the presentation launcher did not appear (window \"recording-controls\")"
launcher="$(shown recording-controls)"
park_pointer
picture launcher "$(rect_of "$launcher")"

# The teleprompter from the launcher's fifth stop, with a script typed in.
xdotool key --clearmodifiers Tab Tab Tab Tab space 2>/dev/null || true
prompter="$(await recording-teleprompter 15 "the teleprompter window")"
# Painted before the script is typed: a picture kept out of OUT_DIR.
out="$base" picture teleprompter-empty "$(rect_of "$prompter")" 16 >/dev/null
xdotool windowactivate "$prompter" windowfocus "$prompter" 2>/dev/null || true
xdotool mousemove --window "$prompter" 360 220 click 1 2>/dev/null || true
sleep 0.5
xdotool key --clearmodifiers ctrl+a 2>/dev/null || true
xdotool type --delay 15 "Hello, and welcome to Vexlo. In the next two minutes we record the screen, \
cut the video into clips and export it, all without leaving the desktop." 2>/dev/null || true
park_pointer
sleep 1
# The caret blinks at the end of the typed script: no two takes need agree.
picture teleprompter "$(rect_of "$prompter")" 16 moving

# The teleprompter's close button, then the launcher's.
xdotool mousemove --window "$prompter" 698 16 click 1 2>/dev/null || true
xdotool mousemove --window "$launcher" 600 43 click 1 2>/dev/null || true
within 10 gone recording-controls || fail "the presentation launcher did not close"
within 10 gone recording-teleprompter || fail "the teleprompter did not close"

# The capture overlay (Ctrl+Print) with an area being dragged and its tools.
drag() {
  local x0="$1" y0="$2" x1="$3" y1="$4" i
  xdotool mousemove "$x0" "$y0" sleep 0.1 mousedown 1 2>/dev/null || true
  for ((i = 1; i <= 10; i++)); do
    xdotool mousemove $((x0 + (x1 - x0) * i / 10)) $((y0 + (y1 - y0) * i / 10)) sleep 0.02 2>/dev/null || true
  done
  xdotool mouseup 1 2>/dev/null || true
}
press_until_shown() {
  local keys="$1" label="$2"
  for _ in 1 2 3 4 5; do
    xdotool key --clearmodifiers "$keys" 2>/dev/null || true
    within 10 has_shown "$label" && return 0
  done
  return 1
}
press_until_shown ctrl+Print overlay-0 || fail "the capture overlay did not appear (window \"overlay-0\")"
sleep 1.5
# The picture is taken with the button still held: letting go captures.
xdotool mousemove 560 260 sleep 0.1 mousedown 1 2>/dev/null || true
for ((i = 1; i <= 10; i++)); do xdotool mousemove $((560 + 80 * i)) $((260 + 56 * i)) sleep 0.02 2>/dev/null || true; done
picture capture-overlay 1920x1080+0+0
xdotool key --clearmodifiers Escape 2>/dev/null || true
xdotool mouseup 1 2>/dev/null || true
within 10 gone overlay-0 || fail "the capture overlay did not close"

# A recording (Ctrl+Alt+R, an area dragged): its frame and control bar.
record_area() {
  press_until_shown ctrl+alt+r overlay-0 || return 1
  sleep 1
  drag 360 200 1560 880
  within 5 gone overlay-0
}
within 30 record_area || fail "the recording's area selection did not take the area (window \"overlay-0\")"
await recording-frame 20 "the recording frame" >/dev/null
within 20 gone recording-countdown || fail "the recording countdown did not end"
park_pointer
sleep 2
picture recording-bar 1920x1080+0+0 64 moving
stop_recording() {
  xdotool key --clearmodifiers ctrl+alt+s 2>/dev/null || true
  within 5 gone recording-frame
}
within 30 stop_recording || fail "the recording did not stop (window \"recording-frame\")"
