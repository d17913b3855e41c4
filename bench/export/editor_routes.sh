#!/usr/bin/env bash
# The editor's exports as its dialog sends them, beside a plain FFmpeg
# transcode at the same x264 settings and beside melt, in one interleaved
# loop (each repetition runs every case once, so load drifts spread evenly):
#   recording import: a SECONDS 1080p30 recording as a card with padding,
#     corners, shadow and glass housing on a gradient, a keyed zoom, the
#     cursor and a click every two seconds;
#   recording cut: that recording import cut in two at its middle, with a
#     0.5 s cross-dissolve across the cut (the Compatible route's case);
#   hard cut: two clips of half that, one after the other.
# The export's request and start are the page's own (page_export.ts, the
# dialog's defaults: the GPU compositor where the scene qualifies, else
# Compatible with the reason). The transcode uses the x264 settings of the
# route that ran; melt those of the Compatible route. Every output's frame
# count is read with ffprobe and must be SECONDS x 30.
# The program starts its media children (the export worker, FFmpeg) five
# steps below normal priority; on a machine shared with other work that
# alone hands them a third of a normal process's share, so the transcode
# and melt run at the same niceness (BASELINE_NICE, 0 to give them the
# bench's own).
#   bench/export/editor_routes.sh [BUILD_DIR] [SECONDS] [REPS]
# CASES (default all three) picks some, e.g. CASES=recording-cut.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="$(cd "${1:-$here/../../build}" && pwd)"
seconds="${2:-60}"
reps="${3:-3}"
fps=30 frames=$((seconds * 30))
baseline_nice="${BASELINE_NICE:-5}"
work="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-editor-routes.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"
vite_node="$here/../../pages/node_modules/.bin/vite-node"

half=$((seconds / 2))
ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=$fps:d=$((seconds + 1))" -f lavfi -i "sine=f=330:d=$((seconds + 1))" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/recording.mp4"
ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=$fps:d=$((half + 2))" -f lavfi -i "sine=f=330:d=$((half + 2))" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/a.mp4"
ffmpeg -v error -y -f lavfi -i "smptebars=s=1920x1080:r=$fps:d=$((seconds - half + 2))" \
  -f lavfi -i "sine=f=440:d=$((seconds - half + 2))" -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest \
  "$work/b.mp4"
python3 "$here/editor_documents.py" "$work" "$seconds"

# x264 settings by the backend label the job reports at its end ("balanced").
x264_for() {
  case "$1" in
    d3d11-surfaces) echo "-c:v libx264 -preset faster -crf 20 -maxrate 12M -bufsize 24M -pix_fmt yuv420p" ;;
    *) echo "-c:v libx264 -preset fast -crf 20 -maxrate 20M -bufsize 40M -pix_fmt yuv420p" ;;
  esac
}
now() { date +%s.%N; }
count() { ffprobe -v error -count_frames -select_streams v:0 -show_entries stream=nb_read_frames -of csv=p=0 "$1" 2>/dev/null || echo 0; }
has_audio() { [[ -n "$(ffprobe -v error -select_streams a -show_entries stream=index -of csv=p=0 "$1" 2>/dev/null)" ]]; }

transcode() {  # case, settings, audio(0/1), output
  local audio=(-an)
  [[ $3 == 1 ]] && audio=(-c:a aac -b:a 192k -ar 48000)
  if [[ $1 == recording-* ]]; then
    nice -n "$baseline_nice" ffmpeg -v error -nostdin -y -i "$work/recording.mp4" -t "$seconds" $2 "${audio[@]}" "$4"
  elif [[ $3 == 1 ]]; then
    nice -n "$baseline_nice" ffmpeg -v error -nostdin -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
      "[0:v]trim=0:$half,setpts=PTS-STARTPTS[v0];[1:v]trim=0:$((seconds - half)),setpts=PTS-STARTPTS[v1];[0:a]atrim=0:$half,asetpts=PTS-STARTPTS[a0];[1:a]atrim=0:$((seconds - half)),asetpts=PTS-STARTPTS[a1];[v0][a0][v1][a1]concat=n=2:v=1:a=1[v][a]" \
      -map '[v]' -map '[a]' $2 "${audio[@]}" "$4"
  else
    nice -n "$baseline_nice" ffmpeg -v error -nostdin -y -i "$work/a.mp4" -i "$work/b.mp4" -filter_complex \
      "[0:v]trim=0:$half,setpts=PTS-STARTPTS[v0];[1:v]trim=0:$((seconds - half)),setpts=PTS-STARTPTS[v1];[v0][v1]concat=n=2:v=1:a=0[v]" \
      -map '[v]' $2 "${audio[@]}" "$4"
  fi
}

melt_case() {  # case, output
  local body
  if [[ $1 == recording-* ]]; then
    body="<producer id=\"r\"><property name=\"resource\">$work/recording.mp4</property></producer>
  <playlist id=\"main\"><entry producer=\"r\" in=\"0\" out=\"$((frames - 1))\"/></playlist>"
  else
    body="<producer id=\"a\"><property name=\"resource\">$work/a.mp4</property></producer>
  <producer id=\"b\"><property name=\"resource\">$work/b.mp4</property></producer>
  <playlist id=\"main\"><entry producer=\"a\" in=\"0\" out=\"$((half * fps - 1))\"/><entry producer=\"b\" in=\"0\" out=\"$(((seconds - half) * fps - 1))\"/></playlist>"
  fi
  cat > "$work/$1.mlt" <<XML
<?xml version="1.0" encoding="utf-8"?>
<mlt>
  <profile width="1920" height="1080" frame_rate_num="$fps" frame_rate_den="1" progressive="1" sample_aspect_num="1"
           sample_aspect_den="1" display_aspect_num="16" display_aspect_den="9" colorspace="709"/>
  $body
</mlt>
XML
  nice -n "$baseline_nice" melt -quiet "$work/$1.mlt" -consumer "avformat:$2" vcodec=libx264 preset=fast crf=20 maxrate=20M bufsize=40M \
    pix_fmt=yuv420p acodec=aac ab=192k ar=48000 > "$work/melt.log" 2>&1
}

cases="${CASES:-recording-import recording-cut hard-cut}"
declare -A total
failed=0
echo "load before: $(cat /proc/loadavg); baseline niceness $baseline_nice"
for rep in $(seq 1 "$reps"); do
  for c in $cases; do
    out="$work/$c-export.mp4"
    rm -f "$out"
    line="$(cd "$here" && "$vite_node" page_export.ts "$build/vexlo-devtool" "$work/$c.json" "$out")"
    export_s="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["seconds"])' "$line")"
    backend="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["backend"] or "-")' "$line")"
    audio=0
    has_audio "$out" && audio=1
    t0=$(now); transcode "$c" "$(x264_for "$backend")" "$audio" "$work/$c-transcode.mp4"; t1=$(now)
    melt_case "$c" "$work/$c-melt.mp4"; t2=$(now)
    transcode_s=$(echo "$t1 - $t0" | bc) melt_s=$(echo "$t2 - $t1" | bc)
    n_export="$(count "$out")" n_transcode="$(count "$work/$c-transcode.mp4")" n_melt="$(count "$work/$c-melt.mp4")"
    printf 'rep %s %-16s export %7.2f s (%s, %s frames)  transcode %7.2f s (%s frames)  melt %7.2f s (%s frames)  load %s\n' \
      "$rep" "$c" "$export_s" "$backend" "$n_export" "$transcode_s" "$n_transcode" "$melt_s" "$n_melt" \
      "$(cut -d' ' -f1-3 /proc/loadavg)"
    [[ "$rep" == 1 ]] && echo "  $line"
    # Every case must export (a refused one on Compatible) and each output
    # hold every frame; a shortfall ends the run after its table.
    phase="$(python3 -c 'import json,sys; print(json.loads(sys.argv[1])["phase"])' "$line")"
    for made in "export:$n_export" "transcode:$n_transcode" "melt:$n_melt"; do
      if [[ "${made#*:}" != "$frames" ]]; then
        echo "  FAILED: the ${made%%:*} holds ${made#*:} frames, not $frames (export phase $phase)"
        failed=1
      fi
    done
    total[$c-export]=$(echo "${total[$c-export]:-0} + $export_s" | bc)
    total[$c-transcode]=$(echo "${total[$c-transcode]:-0} + $transcode_s" | bc)
    total[$c-melt]=$(echo "${total[$c-melt]:-0} + $melt_s" | bc)
  done
  echo "  load: $(cat /proc/loadavg)"
done
echo "frames expected: $frames"
printf '| case | export s | transcode s | melt s | export / transcode | melt / export |\n|---|---|---|---|---|---|\n'
for c in $cases; do
  e=$(echo "scale=3; ${total[$c-export]} / $reps" | bc) t=$(echo "scale=3; ${total[$c-transcode]} / $reps" | bc)
  m=$(echo "scale=3; ${total[$c-melt]} / $reps" | bc)
  printf '| %s | %s | %s | %s | %s | %s |\n' "$c" "$e" "$t" "$m" "$(echo "scale=2; $e / $t" | bc)" "$(echo "scale=2; $m / $e" | bc)"
done
exit "$failed"
