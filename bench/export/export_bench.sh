#!/usr/bin/env bash
# The compatible export beside two peers, in one run, on the same clips:
#   1. vexlo-devtool call nle_start_export: a 60 s 1080p timeline of two clips
#      meeting in a cross-dissolve, a keyed zoom on the second, a gradient
#      background, no captions, "balanced", software encoder;
#   2. a plain ffmpeg transcode of the same two clips, joined, with the same
#      libx264 and AAC settings (the limit the export can approach);
#   3. melt on an equal MLT document (colour background, dissolve, affine
#      zoom) with the same encoder settings;
#   4. the export's own filter graph alone, to FFmpeg's null muxer (no
#      encoder): FFmpeg runs the graph and the encoder on one thread, so the
#      export cannot be quicker than this;
#   5. the least composition FFmpeg can make of the timeline (a colour base
#      and the two clips laid over it with the dissolve's alpha fades, no
#      scale, zoom or RGB step), same settings: what any graph that composes
#      the clips costs in FFmpeg's one filtering and encoding thread.
# Prints the three wall times and the export's speed beside each peer, and
# the MD5 of the export's decoded frames (kept by a change meant to draw the
# same frames).
#   bench/export/export_bench.sh [BUILD_DIR] [SECONDS] [WIDTHxHEIGHT]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-60}"
size="${3:-1920x1080}"
width="${size%x*}" height="${size#*x}" fps=30
work="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-export-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"

clip_seconds=$((seconds / 2 + 2))
ffmpeg -v error -y -f lavfi -i "testsrc2=s=${size}:r=${fps}:d=${clip_seconds}" -f lavfi -i "sine=f=330:d=${clip_seconds}" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/a.mp4"
ffmpeg -v error -y -f lavfi -i "smptebars=s=${size}:r=${fps}:d=${clip_seconds}" -f lavfi -i "sine=f=440:d=${clip_seconds}" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/b.mp4"

# The "balanced" software candidate's settings.
x264=(-c:v libx264 -preset fast -crf 20 -maxrate 20M -bufsize 40M -pix_fmt yuv420p)
aac=(-c:a aac -b:a 192k -ar 48000)

now() { date +%s.%N; }
elapsed() { echo "$2 - $1" | bc; }

python3 "$here/make_export_request.py" "$work/a.mp4" "$work/b.mp4" "$seconds" "$width" "$height" "$fps" \
  "$work/export.mp4" balanced > "$work/request.json"
t0=$(now)
# The tool's window is given the two sources and the destination, as the
# person gives the editor's.
"$build/vexlo-devtool" call nle_start_export - --admit "$work/a.mp4" --admit "$work/b.mp4" \
  --export-to "$work/export.mp4" < "$work/request.json" > "$work/export.json"
t1=$(now)

half=$((seconds / 2))
t2=$(now)
ffmpeg -v error -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
  "[0:v]trim=0:${half},setpts=PTS-STARTPTS[v0];[1:v]trim=0:$((seconds - half)),setpts=PTS-STARTPTS[v1];[0:a]atrim=0:${half},asetpts=PTS-STARTPTS[a0];[1:a]atrim=0:$((seconds - half)),asetpts=PTS-STARTPTS[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]" \
  -map '[v]' -map '[a]' "${x264[@]}" "${aac[@]}" -movflags +faststart "$work/transcode.mp4"
t3=$(now)

frames=$((seconds * fps)) first=$(((seconds * fps) / 2 + 7)) second_start=$(((seconds * fps) / 2 - 8))
zoom_end=$((frames - second_start - 1))
cat > "$work/timeline.mlt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <profile width="$width" height="$height" frame_rate_num="$fps" frame_rate_den="1" progressive="1"
           sample_aspect_num="1" sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" colorspace="709"/>
  <producer id="bg"><property name="mlt_service">color</property><property name="resource">#203040</property></producer>
  <producer id="a"><property name="resource">$work/a.mp4</property></producer>
  <producer id="b"><property name="resource">$work/b.mp4</property>
    <filter><property name="mlt_service">affine</property>
      <property name="transition.rect">0=0 0 $width $height;$zoom_end=-$((width * 4 / 10)) -$((height * 4 / 10)) $((width * 18 / 10)) $((height * 18 / 10))</property></filter>
  </producer>
  <playlist id="background"><entry producer="bg" in="0" out="$((frames - 1))"/></playlist>
  <playlist id="first"><entry producer="a" in="0" out="$((first - 1))"/></playlist>
  <playlist id="second"><blank length="$second_start"/><entry producer="b" in="0" out="$((frames - second_start - 1))"/></playlist>
  <tractor id="main" in="0" out="$((frames - 1))">
    <multitrack><track producer="background"/><track producer="first"/><track producer="second"/></multitrack>
    <transition><property name="mlt_service">affine</property><property name="a_track">0</property><property name="b_track">1</property></transition>
    <transition in="$second_start" out="$((first - 1))"><property name="mlt_service">luma</property><property name="a_track">1</property><property name="b_track">2</property></transition>
    <transition><property name="mlt_service">mix</property><property name="a_track">0</property><property name="b_track">1</property><property name="always_active">1</property></transition>
  </tractor>
</mlt>
XML
t4=$(now)
melt -quiet "$work/timeline.mlt" -consumer "avformat:$work/melt.mp4" vcodec=libx264 preset=fast crf=20 maxrate=20M \
  bufsize=40M pix_fmt=yuv420p acodec=aac ab=192k ar=48000 > "$work/melt.log" 2>&1
t5=$(now)

second_s=$(echo "scale=6; $half - 0.25" | bc) first_end=$(echo "scale=6; $half + 0.25" | bc)
t6=$(now)
ffmpeg -v error -y -ss 0 -t "$seconds" -i "$work/a.mp4" -ss 0 -t "$first_end" -i "$work/a.mp4" \
  -ss 0 -t "$(echo "scale=6; $seconds - $second_s" | bc)" -i "$work/b.mp4" -filter_complex \
  "color=c=#203040:s=${size}:r=${fps}:d=${seconds},format=yuv420p[base];[0:a]atrim=duration=${seconds},asetpts=PTS-STARTPTS[a];[1:v]setpts=PTS-STARTPTS,format=yuva420p,fade=t=out:st=${second_s}:d=0.5:alpha=1[v0];[2:v]setpts=PTS-STARTPTS+${second_s}/TB,format=yuva420p,fade=t=in:st=${second_s}:d=0.5:alpha=1[v1];[base][v0]overlay=eof_action=pass:enable='between(t,0,${first_end})'[s0];[s0][v1]overlay=eof_action=pass:enable='between(t,${second_s},${seconds})',trim=end_frame=$((seconds * fps))[v]" \
  -map '[v]' -map '[a]' "${x264[@]}" "${aac[@]}" -movflags +faststart "$work/least.mp4"
t7=$(now)

python3 -c 'import json, sys; json.dump(json.load(open(sys.argv[1]))["request"]["document"], open(sys.argv[2], "w"))' \
  "$work/request.json" "$work/document.json"
"$build/vexlo-nle-core" export-plan "$work/document.json" s1 --size "$size" --fps "$fps" > "$work/plan.json"
python3 "$here/plan_args.py" "$work/plan.json" "$work/graph.txt" "$work/graph.args"
mapfile -d '' graph_args < "$work/graph.args"
t8=$(now)
ffmpeg -v error -nostdin -y "${graph_args[@]}" -f null -
t9=$(now)

export_s=$(elapsed "$t0" "$t1") graph_s=$(elapsed "$t8" "$t9") transcode_s=$(elapsed "$t2" "$t3") melt_s=$(elapsed "$t4" "$t5") least_s=$(elapsed "$t6" "$t7")
echo "export (nle_start_export): $(printf %.2f "$export_s") s  phase: $(grep -o '"phase":"[a-z]*"' "$work/export.json")"
echo "export frames digest:      $(ffmpeg -v error -i "$work/export.mp4" -map 0:v -f md5 - 2>/dev/null | sed 's/^MD5=//')"
echo "plain ffmpeg transcode:    $(printf %.2f "$transcode_s") s"
echo "melt:                      $(printf %.2f "$melt_s") s"
echo "the export's graph alone:  $(printf %.2f "$graph_s") s to the null muxer ($(echo "scale=3; $transcode_s / $graph_s" | bc)x the transcode's speed)"
echo "least FFmpeg composition:  $(printf %.2f "$least_s") s  ($(echo "scale=3; $transcode_s / $least_s" | bc)x the transcode's speed)"
echo "export speed vs transcode: $(echo "scale=3; $transcode_s / $export_s" | bc)x (target >= 0.9)"
echo "export speed vs melt:      $(echo "scale=3; $melt_s / $export_s" | bc)x (target >= 2)"
