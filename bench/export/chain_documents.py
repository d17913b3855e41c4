#!/usr/bin/env python3
"""Writes one export document per clip chain form, for the chains benchmark.

  chain_documents.py CLIP SECONDS WIDTH HEIGHT FPS OUT_DIR [MASK]

MASK, a video of the clip's length, is the person matte form's mask.

Each document holds one clip of CLIP over the whole sequence (with its sound
on an audio track) and differs only in what the clip carries. The names are
printed one a line; OUT_DIR/<name>.json is the document.
"""
import json
import os
import sys


def keys(prop, pairs):
    return {"property": prop, "keyframes": [
        {"id": "%s-%d" % (prop, i), "timeUs": t, "value": v, "interpolation": "linear", "easing": None}
        for i, (t, v) in enumerate(pairs)]}


def effect(kind, params, tracks=()):
    return {"id": kind + "-1", "kind": kind, "enabled": True, "parameters": params, "keyframes": list(tracks)}


def main(argv):
    clip_path, seconds, width, height, fps, out = argv[1:7]
    mask_path = argv[7] if len(argv) > 7 else None
    duration = int(float(seconds) * 1_000_000)
    width, height, fps = int(width), int(height), int(fps)
    gradient = {"backgroundType": "gradient", "gradientAngle": 45,
                "backgroundValue": "gradient:linear:#112233,#445566,#778899"}
    card = {"padding": 0.08, "radius": 12.5, "shadow": 67}
    zoom_keys = [keys("scale", [(duration // 4, 1.0), (duration // 2, 1.8), (3 * duration // 4, 1.0)]),
                 keys("centerX", [(duration // 4, 0.5), (duration // 2, 0.7)])]
    forms = {
        "plain": ({}, None),
        "gradient": ({}, gradient),
        "static-rounded-card": ({"effects": [effect("background", dict(card, shadow=0))]}, None),
        "card-shadows": ({"effects": [effect("background", card)]}, None),
        "static-zoom": ({"effects": [effect("zoom", {"scale": 1.5, "centerX": 0.6})]}, None),
        "keyed-zoom": ({"effects": [effect("zoom", {"scale": 1}, zoom_keys)]}, None),
        "stabilized-rounded-card": ({"effects": [effect("background", dict(card, shadow=0)),
                                                 effect("zoom", {"scale": 1}, zoom_keys)]}, None),
        "recording-import": ({"effects": [effect("background", card),
                                          effect("zoom", {"scale": 1}, zoom_keys)]}, gradient),
        "keyed-scale": ({"effects": [effect("transform", {}, [keys("scaleX", [(0, 0.5), (duration, 1.0)])])]}, None),
        "keyframed-crop-mask": ({"effects": [effect("transform", {}, [keys("cropLeft", [(0, 0.0), (duration, 0.4)])])]},
                                None),
        "rotated": ({"transform": {"rotation": 10, "scaleX": 0.8, "scaleY": 0.8}}, None),
        "half-opacity": ({"opacity": 0.5}, None),
        "cross-dissolve": ({"transitionIn": {"kind": "cross-dissolve", "durationUs": duration // 4},
                            "transitionOut": {"kind": "cross-dissolve", "durationUs": duration // 4}}, None),
        "colour-border": ({"effects": [effect("background", dict(card, borderEnabled=True, borderWidth=8,
                                                                 borderStyle="light-glass"))]}, None),
        "liquid-glass-border": ({"effects": [effect("background", dict(card, borderEnabled=True, borderWidth=8,
                                                                       borderStyle="liquid-glass"))]}, None),
        "watercolor-border": ({"effects": [effect("background", dict(card, borderEnabled=True, borderWidth=8,
                                                                     borderStyle="watercolor"))]}, None),
        "webcam": ({"effects": [effect("webcam", {"size": 30, "position": "bottom-right"})]}, None),
        "blend-multiply": ({"blendMode": "multiply", "transform": {"scaleX": 0.6, "scaleY": 0.6}}, None),
        "source-filters": ({"effects": [
            effect("custom", {"role": "sourceFilter", "version": 1, "filters": json.dumps(
                [["pixelate", 0, 0, 0.5, 0.5, 40], ["blur", 0.5, 0.5, 0.5, 0.5, 20]])})]}, None),
        "colour-adjust": ({"effects": [effect("custom", {"role": "colorAdjust", "version": 1, "brightness": 0.1,
                                                         "contrast": 1.2, "saturation": 0.5})]}, None),
        "side-by-side-zoompan": ({"effects": [effect("zoom", {"scale": 1}, zoom_keys)],
                                  "crop": {"top": 0.2, "right": 0, "bottom": 0, "left": 0.1}}, "side-by-side"),
    }
    if mask_path:
        forms["person-matte"] = ({"effects": [effect("custom", {"role": "matte", "version": 1, "maskAssetId": "m",
                                                                "feather": 4, "choke": 0.2})]}, None)
    asset = {"id": "a", "kind": "video", "width": width, "height": height, "durationUs": duration + 1_000_000,
             "fingerprint": {}, "location": {"path": clip_path}}
    for name, (extra, background) in forms.items():
        clip = {
            "id": "c1", "assetId": "a", "timelineStartUs": 0, "durationUs": duration, "sourceStartUs": 0,
            "sourceDurationUs": duration, "speed": 1,
            "transform": {"positionX": 0, "positionY": 0, "scaleX": 1, "scaleY": 1, "rotation": 0,
                          "anchorX": 0.5, "anchorY": 0.5},
            "crop": {"top": 0, "right": 0, "bottom": 0, "left": 0}, "opacity": 1,
            "audio": {"gainDb": 0, "muted": False, "pan": 0}, "effects": [],
        }
        for key, value in extra.items():
            clip[key] = dict(clip[key], **value) if isinstance(value, dict) and key == "transform" else value
        sound = dict(clip, id="s1", effects=[])
        sequence = {"id": "s1", "width": width, "height": height, "durationUs": duration, "background": "#203040",
                    "trackIds": ["v1", "au"], "frameRate": {"numerator": fps, "denominator": 1}}
        if background == "side-by-side":
            sequence["presentationComposition"] = {
                "version": 1, "layout": "side-by-side", "clipIds": ["c1", "x"],
                "endMotion": {"enabled": False, "durationUs": 1000000}}
        elif background:
            sequence["presentationComposition"] = {
                "version": 1, "layout": "sequential", "clipIds": ["c1", "x"],
                "endMotion": {"enabled": False, "durationUs": 1000000}, "backgroundParameters": background}
        assets = {"a": asset}
        if mask_path:
            assets["m"] = dict(asset, id="m", location={"path": mask_path})
        doc = {"format": "vexlo-nle-project", "documentVersion": 1, "id": "p1", "activeSequenceId": "s1",
               "assets": assets, "sequences": {"s1": sequence},
               "tracks": {"v1": {"id": "v1", "kind": "video", "visible": True, "muted": False, "clips": [clip]},
                          "au": {"id": "au", "kind": "audio", "visible": True, "muted": False, "clips": [sound]}}}
        with open(os.path.join(out, name + ".json"), "w") as f:
            json.dump(doc, f)
        print(name)


if __name__ == "__main__":
    main(sys.argv)
