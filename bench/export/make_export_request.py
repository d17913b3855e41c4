#!/usr/bin/env python3
"""Writes an nle_start_export request for a generated two-clip timeline.

  make_export_request.py CLIP_A CLIP_B SECONDS WIDTH HEIGHT FPS OUTPUT [QUALITY]

The timeline: the two clips meeting in a half-second cross-dissolve, the
first clip's sound under the whole sequence, a keyed zoom on the second
clip and a gradient background, at WIDTH x HEIGHT. The request asks for the
compatible route without hardware encoders.
"""
import json
import sys


def clip(cid, asset, start, duration, extra=None):
    c = {
        "id": cid, "assetId": asset, "timelineStartUs": start, "durationUs": duration,
        "sourceStartUs": 0, "sourceDurationUs": duration, "speed": 1,
        "transform": {"positionX": 0, "positionY": 0, "scaleX": 1, "scaleY": 1, "rotation": 0,
                      "anchorX": 0.5, "anchorY": 0.5},
        "crop": {"top": 0, "right": 0, "bottom": 0, "left": 0}, "opacity": 1,
        "audio": {"gainDb": 0, "muted": False, "pan": 0}, "effects": [],
    }
    c.update(extra or {})
    return c


def main(argv):
    a, b, seconds, width, height, fps, output = argv[1:8]
    quality = argv[8] if len(argv) > 8 else "balanced"
    duration = int(float(seconds) * 1_000_000)
    width, height, fps = int(width), int(height), int(fps)
    half, overlap = duration // 2, 500_000
    asset = lambda aid, path: {"id": aid, "kind": "video", "width": width, "height": height,
                               "durationUs": duration + 1_000_000, "fingerprint": {}, "location": {"path": path}}
    zoom = {"id": "zoom-1", "kind": "zoom", "enabled": True, "parameters": {"scale": 1},
            "keyframes": [{"property": "scale", "keyframes": [
                {"id": "k1", "timeUs": half, "value": 1.0, "interpolation": "linear"},
                {"id": "k2", "timeUs": duration, "value": 1.8, "interpolation": "linear"}]}]}
    dissolve = {"kind": "cross-dissolve", "durationUs": overlap}
    doc = {
        "format": "vexlo-nle-project", "documentVersion": 1, "id": "p1", "activeSequenceId": "s1",
        "assets": {"a": asset("a", a), "b": asset("b", b)},
        "sequences": {"s1": {
            "id": "s1", "width": width, "height": height, "durationUs": duration, "background": "#203040",
            "trackIds": ["v1", "au"], "frameRate": {"numerator": fps, "denominator": 1},
            "presentationComposition": {
                "version": 1, "layout": "sequential", "clipIds": ["c1", "c2"],
                "endMotion": {"enabled": False, "durationUs": 1000000},
                "backgroundParameters": {"backgroundType": "gradient", "gradientAngle": 45,
                                         "backgroundValue": "gradient:linear:#112233,#445566,#778899"}}}},
        "tracks": {
            "v1": {"id": "v1", "kind": "video", "visible": True, "muted": False, "clips": [
                clip("c1", "a", 0, half + overlap // 2, {"transitionOut": dissolve}),
                clip("c2", "b", half - overlap // 2, duration - half + overlap // 2,
                     {"transitionIn": dissolve, "effects": [zoom]})]},
            "au": {"id": "au", "kind": "audio", "visible": True, "muted": False,
                   "clips": [clip("s1", "a", 0, duration)]}},
    }
    request = {"request": {"document": doc, "sequenceId": "s1", "outputPath": output, "pipeline": "compatible",
                           "quality": quality, "hardwarePreference": False, "outputWidth": width,
                           "outputHeight": height, "outputFps": fps}, "replaceExisting": True}
    json.dump(request, sys.stdout)


if __name__ == "__main__":
    main(sys.argv)
