#!/usr/bin/env bash
# A recording with a 440 Hz tone and a large frame counter (from 0) burnt
# in, for the editor window tests that read the frame shown; the counter
# keeps its share of the picture at every size.
#   counter_recording.sh OUT SECONDS HEIGHT FPS [FFMPEG]
set -eu
out=$1 seconds=$2 height=$3 fps=$4 ffmpeg=${5:-ffmpeg}
size="$((height * 16 / 9))x${height}"
# Written beside its name and moved into place whole, so a reader never
# takes a file still being encoded.
part="$out.part.$$.mp4"
"$ffmpeg" -v error -y -f lavfi -i "testsrc2=size=${size}:rate=${fps}:duration=${seconds},drawtext=fontfile=/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf:text=%{frame_num}:fontsize=$((height / 3)):fontcolor=white:box=1:boxcolor=black:boxborderw=$((height / 27)):x=(w-tw)/2:y=(h-th)/2" \
  -f lavfi -i "sine=frequency=440:duration=${seconds}" \
  -c:v libx264 -preset ultrafast -pix_fmt yuv420p -c:a aac -shortest "$part"
mv -f "$part" "$out"
