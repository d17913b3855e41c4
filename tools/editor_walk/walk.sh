#!/usr/bin/env bash
# A walk over the states of the video editor a person reaches, in one
# interface language, each kept as a picture (and its Latin words as the OCR
# engine reads them) for a person to look at: the start screen, a new empty
# project, a recording with two automatic zooms and its sound, each side
# panel, the inspector of a video, a sound, a text and a caption clip, a
# caption model's download without a network, the preview report, the export
# dialog from its choices to its end, the recovery note after the program
# was stopped, and the Reels screen. The clicks stand where the page lays
# out its 1440×900 window; the words are not checked here (the engine reads
# no Cyrillic): the pictures are for eyes.
#   WALK_DISPLAY=:140 VEXLO_BUILD_DIR=build WALK_SHOTS=shots walk.sh en|ru
set -u
language="${1:?en or ru}"
export WALK_BASE="${WALK_BASE:-${TMPDIR:-/tmp}/vexlo-walk-$language}"
export WALK_SHOTS="${WALK_SHOTS:?the folder the pictures go to}"
# shellcheck source=desktop.sh
source "$(dirname "$0")/desktop.sh"

# The side panel's tabs: the Russian names are longer, and Tracking wraps
# below the other three.
if [ "$language" = ru ]; then
  tabs=("1204 65" "1275 65" "1343 65" "1200 96")
  reels="684 132"
  text_tool="563 580"
  add_caption="1241 165"
else
  tabs=("1203 66" "1268 66" "1325 66" "1380 66")
  reels="652 131"
  text_tool="457 580"
  add_caption="1352 106"
fi
tab() { at ${tabs[$1]} 2; }

# A ten-second recording with two automatic zooms and its sound, as the
# recorder hands it over.
make_recording() {
  local dir="$HOME/Videos/Vexlo"
  mkdir -p "$dir"
  ffmpeg -nostdin -v error -y -f lavfi -i testsrc2=size=1280x720:rate=30:duration=10 -c:v libx264 -preset ultrafast \
    -pix_fmt yuv420p "$dir/Demo.mp4"
  ffmpeg -nostdin -v error -y -f lavfi -i sine=frequency=440:duration=10 -c:a aac "$dir/Demo-sound.m4a"
  cat >"$dir/telemetry.json" <<'EOF'
{"captureCanvas":{"width":1280,"height":720},"captureSegments":[],"cursorSamples":[],
 "clicks":[{"timeMs":2000,"x":0.3,"y":0.4,"button":"left"},{"timeMs":6000,"x":0.7,"y":0.6,"button":"left"}],
 "autoZooms":[{"startMs":2000,"endMs":4500,"centerX":0.3,"centerY":0.4,"scale":1.5,"mode":"auto"},
              {"startMs":6000,"endMs":8500,"centerX":0.7,"centerY":0.6,"scale":1.5,"mode":"auto"}]}
EOF
  devtool import-recording --video "$dir/Demo.mp4" --audio "$dir/Demo-sound.m4a" --width 1280 --height 720 --fps 30 \
    --duration-ms 10000 --telemetry "$dir/telemetry.json" --auto-zooms
}

desktop_up
trap desktop_down EXIT
set_language "$language"
package="$(make_recording)"

program_up
shot "$language-01-start"
at 510 131 4
shot "$language-02-new-empty"
program_down

program_up "$package"
shot "$language-03-recording-open"
at 311 653 2
shot "$language-04-video-clip-inspector"
at 311 701 2
shot "$language-05-sound-clip-inspector"
tab 1
shot "$language-06-captions-tab"
tab 2
shot "$language-07-tracks-tab"
tab 3
shot "$language-08-tracking-tab"
tab 1
at 1389 273 8
shot "$language-09-model-download-failed"
at 842 535 4
shot "$language-10-report"
at 1389 22 3
shot "$language-11-export-dialog"
at 849 511 3
xdotool key ctrl+a
xdotool type --delay 20 "$HOME/Videos/Export.mp4"
xdotool key Return
sleep 3
shot "$language-12-export-destination"
at 865 593 3
shot "$language-13-export-running"
sleep 25
shot "$language-14-export-done"
keys Escape
at $text_tool 3
tab 0
at 104 653 2
shot "$language-15-text-inspector"
tab 1
at $add_caption 4
shot "$language-16-caption-added"
at 73 825 1
tab 0
shot "$language-17-caption-inspector"
# Stopped without a chance to save: the next opening brings the edits back.
kill -9 "$program_pid"
wait "$program_pid" 2>/dev/null
program_up "$package"
shot "$language-18-recovery-note"
at 29 22 4
shot "$language-19-start-with-recovery"
at $reels 5
shot "$language-20-reels"
program_down
