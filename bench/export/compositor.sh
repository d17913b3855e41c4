#!/usr/bin/env bash
# The exact route's CPU compositor beside the Compatible route, in one run:
#   1. nle_compositor_kernel_bench: milliseconds per 1080p frame for each kind
#      of pass (authored card with Lanczos, preview-matched card with shadows,
#      housing and gradient, webcam, cursor with 32 rings, a whole imported
#      recording's frame, 16 captions, matte, blur filter) with 1 and 8
#      threads, beside FFmpeg graphs composing comparable frames to -f null;
#   2. one imported recording of SECONDS at 1920x1080, 30 fps (card with
#      padding, corners, shadow and glass housing on a gradient, a keyed
#      zoom, the cursor and a click every two seconds) exported through
#      nle_start_export with the "compatible" pipeline and with the
#      "vaderaziz" one (the export worker's render plus the MP4
#      finalisation), both "balanced"; each with the MD5 of its decoded
#      frames, which a change meant to draw the same frames keeps.
# Prints the load beside the figures.
#   bench/export/compositor.sh [BUILD_DIR] [SECONDS] [--no-kernels]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build="${1:-$here/../../build}"
seconds="${2:-60}"
kernels=1
[[ "${3:-}" == "--no-kernels" ]] && kernels=0
work="$(mktemp -d "${TMPDIR:-/tmp}/vexlo-compositor-bench.XXXXXX")"
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_DATA_HOME="$work/data" XDG_CONFIG_HOME="$work/config" XDG_CACHE_HOME="$work/cache"
mkdir -p "$HOME"

echo "load before: $(uptime)"
if [[ $kernels == 1 ]]; then
  "$build/nle_compositor_kernel_bench" --benchmark_min_time=0.5 2>&1 | grep -E "^(Authored|Monitor|Webcam|Cursor|Recording|Captions|Matte|Blur|Ffmpeg)"
  echo "load after the kernels: $(uptime)"
fi

ffmpeg -v error -y -f lavfi -i "testsrc2=s=1920x1080:r=30:d=$((seconds + 1))" -f lavfi -i "sine=f=330:d=$((seconds + 1))" \
  -c:v libx264 -preset veryfast -pix_fmt yuv420p -c:a aac -shortest "$work/recording.mp4"

now() { date +%s.%N; }
for pipeline in compatible vaderaziz; do
  /usr/bin/python3 - "$work" "$seconds" "$pipeline" > "$work/request-$pipeline.json" <<'PY'
import json, sys
work, seconds, pipeline = sys.argv[1], int(sys.argv[2]), sys.argv[3]
duration = seconds * 1_000_000
telemetry = {"cursorSamples": [{"timeMs": ms, "x": 0.2 + 0.6 * ms / (seconds * 1000), "y": 0.4 + 0.1 * ((ms // 1000) % 3),
                                "visible": True} for ms in range(0, seconds * 1000 + 1, 50)],
             "clicks": [{"timeMs": ms, "x": 0.2 + 0.6 * ms / (seconds * 1000), "y": 0.5, "button": "left"}
                        for ms in range(1000, seconds * 1000, 2000)],
             "captureSegments": []}
json.dump(telemetry, open(f"{work}/telemetry.json", "w"))
def effect(kind, parameters, keyframes=()):
    return {"id": kind + "-1", "kind": kind, "enabled": True, "parameters": parameters, "keyframes": list(keyframes)}
zoom = effect("zoom", {"scale": 1}, [{"property": "scale", "keyframes": [
    {"id": f"z{i}", "timeUs": i * 5_000_000, "value": 1.0 if i % 2 == 0 else 1.6, "interpolation": "linear"}
    for i in range(seconds // 5 + 1)]}])
card = {"id": "c1", "assetId": "a1", "timelineStartUs": 0, "durationUs": duration, "sourceStartUs": 0,
        "sourceDurationUs": duration, "speed": 1, "opacity": 1,
        "transform": {"positionX": 0, "positionY": 0, "scaleX": 1, "scaleY": 1, "rotation": 0, "anchorX": 0.5, "anchorY": 0.5},
        "crop": {"top": 0, "right": 0, "bottom": 0, "left": 0}, "audio": {"gainDb": 0, "muted": False, "pan": 0},
        "effects": [effect("background", {"backgroundType": "gradient", "backgroundValue": "gradient:0:#203040,#406080",
                                          "padding": 0.08, "radius": 24, "shadow": 40, "borderEnabled": True,
                                          "borderStyle": "light-glass"}),
                    zoom,
                    effect("cursor", {"telemetryAssetId": "t1", "style": "vexlo", "scale": 1, "smoothing": 0, "motionBlur": 0}),
                    effect("click", {"clicksEnabled": True, "style": "ring", "color": "#ff0000"})]}
doc = {"format": "vexlo-nle-project", "documentVersion": 1, "id": "p1", "activeSequenceId": "s1",
       "assets": {"a1": {"id": "a1", "kind": "video", "width": 1920, "height": 1080, "codec": "h264",
                         "durationUs": duration + 1_000_000, "fingerprint": {}, "location": {"path": f"{work}/recording.mp4"}},
                  "t1": {"id": "t1", "kind": "telemetry", "width": 1920, "height": 1080, "fingerprint": {},
                         "location": {"path": f"{work}/telemetry.json"}}},
       "sequences": {"s1": {"id": "s1", "width": 1920, "height": 1080, "durationUs": duration, "background": "#203040",
                            "trackIds": ["v1"], "frameRate": {"numerator": 30, "denominator": 1}}},
       "tracks": {"v1": {"id": "v1", "kind": "video", "visible": True, "muted": False, "clips": [card]}}}
json.dump({"request": {"document": doc, "sequenceId": "s1", "outputPath": f"{work}/{pipeline}.mp4", "pipeline": pipeline,
                       "quality": "balanced", "hardwarePreference": pipeline == "vaderaziz", "outputWidth": 1920,
                       "outputHeight": 1080, "outputFps": 30}, "replaceExisting": True}, sys.stdout)
PY
  start=$(now)
  "$build/vexlo-devtool" call nle_start_export - --admit "$work/recording.mp4" --admit "$work/telemetry.json" \
    --export-to "$work/$pipeline.mp4" < "$work/request-$pipeline.json" > "$work/export-$pipeline.json" || true
  end=$(now)
  frames=$(ffprobe -v error -count_packets -select_streams v:0 -show_entries stream=nb_read_packets -of csv=p=0 \
    "$work/$pipeline.mp4" 2>/dev/null || echo none)
  printf '%-10s export of %s s: %.2f s wall, %s frames; %s\n' "$pipeline" "$seconds" "$(echo "$end - $start" | bc)" \
    "$frames" "$(grep -o '"phase":"[a-z]*"\|"route":"[^"]*"\|"message":"[^"]*"' "$work/export-$pipeline.json" | tr '\n' ' ')"
  # The decoded frames' digest: a change that should draw the same frames keeps it.
  echo "  frames digest: $(ffmpeg -v error -i "$work/$pipeline.mp4" -map 0:v -f md5 - 2>/dev/null | sed 's/^MD5=//')"
  echo "  load: $(uptime)"
done
