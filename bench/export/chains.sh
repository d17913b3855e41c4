#!/usr/bin/env bash
# Wall and CPU milliseconds per frame of every clip chain form of the export
# plan, beside a plain scale-and-overlay of the same clip, in one run. Each
# graph runs to FFmpeg's null muxer, so the figures are the graph's own
# (decoding included, no encoder).
#   bench/export/chains.sh [BUILD_DIR] [SECONDS] [WIDTHxHEIGHT]
# CHAIN_FORMS="recording-import card-shadows" runs only the named forms
# (the plain scale-and-overlay always runs first).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-4}"
size="${3:-1920x1080}"
width="${size%x*}" height="${size#*x}" fps=30
work="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-chains-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT

ffmpeg -v error -y -f lavfi -i "testsrc2=s=${size}:r=${fps}:d=$((seconds + 1))" -f lavfi -i "sine=f=330:d=$((seconds + 1))" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/clip.mp4"
# The person matte's mask: the clip's length, white where the person is.
ffmpeg -v error -y -f lavfi -i "color=c=black:s=${size}:r=${fps}:d=$((seconds + 1)),drawbox=x=iw/4:y=ih/8:w=iw/2:h=ih:c=white:t=fill" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p "$work/mask.mp4"
frames=$((seconds * fps))

# run NAME ARGS...: one FFmpeg run to the null muxer; prints ms per frame.
run() {
  local name="$1"; shift
  local t0 t1 cpu
  t0=$(date +%s%N)
  cpu=$( { /usr/bin/time -f "%U %S" ffmpeg -v error -nostdin -y "$@" -f null - 2>&1 >/dev/null; } | tail -1)
  t1=$(date +%s%N)
  local wall_ms cpu_ms
  wall_ms=$(echo "scale=1; ($t1 - $t0) / 1000000 / $frames" | bc)
  cpu_ms=$(echo "$cpu" | awk -v f="$frames" '{printf "%.1f", ($1 + $2) * 1000 / f}')
  printf "%-26s wall %7s ms/frame   cpu %7s ms/frame\n" "$name" "$wall_ms" "$cpu_ms"
  echo "$name $wall_ms" >> "$work/walls"
}

echo "load average: $(cut -d' ' -f1-3 /proc/loadavg)   ${size}, ${frames} frames per form"
run "plain scale+overlay" -i "$work/clip.mp4" -filter_complex \
  "color=c=#203040:s=${size}:r=${fps}:d=${seconds}[bg];[0:v]scale=${width}:${height},format=rgba[c];[bg][c]overlay=eof_action=pass,trim=end_frame=${frames}[v];[0:a]atrim=duration=${seconds}[a]" \
  -map '[v]' -map '[a]'

/usr/bin/python3 "$here/chain_documents.py" "$work/clip.mp4" "$seconds" "$width" "$height" "$fps" "$work" "$work/mask.mp4" \
  > "$work/names"
while read -r name; do
  if [[ -n "${CHAIN_FORMS:-}" && " $CHAIN_FORMS " != *" $name "* ]]; then continue; fi
  "$build/vexlo-nle-core" export-plan "$work/$name.json" s1 --size "$size" > "$work/$name.plan"
  /usr/bin/python3 "$here/plan_args.py" "$work/$name.plan" "$work/$name.graph" "$work/$name.args"
  mapfile -d '' args < "$work/$name.args"
  run "$name" "${args[@]}"
done < "$work/names"

# Parts of the recording import's graph alone, as its plan writes them and
# ended there: its zoom canvas (decoding, the Lanczos scale, the padded
# planar canvas and zoompan, which FFmpeg runs on one thread), then the
# rounded card on it (the corner mask zoomed the same way and merged). What
# they cost is spent before any shadow or overlay.
if [[ -f "$work/recording-import.plan" ]]; then
  for part in v0-rounded-source v0-content; do
    /usr/bin/python3 "$here/plan_args.py" "$work/recording-import.plan" "$work/$part.graph" "$work/$part.args" "$part"
    mapfile -d '' args < "$work/$part.args"
    case "$part" in
      v0-rounded-source) run "recording-import zoom canvas" "${args[@]}" ;;
      v0-content) run "recording-import rounded card" "${args[@]}" ;;
    esac
  done
fi

plain=$(awk 'NR == 1 {print $NF}' "$work/walls")
ri=$(awk '$1 == "recording-import" && NF == 2 {print $NF}' "$work/walls")
if [[ -n "$ri" ]]; then
  echo "recording-import chains vs plain: $(echo "scale=2; $ri / $plain" | bc)x wall (target <= 3)"
fi
canvas=$(awk '$1 == "recording-import" && $2 == "zoom" {print $NF}' "$work/walls")
card=$(awk '$1 == "recording-import" && $2 == "rounded" {print $NF}' "$work/walls")
if [[ -n "$canvas" ]]; then
  echo "its zoom canvas alone vs plain: $(echo "scale=2; $canvas / $plain" | bc)x wall"
  echo "its rounded card alone vs plain: $(echo "scale=2; $card / $plain" | bc)x wall"
fi
