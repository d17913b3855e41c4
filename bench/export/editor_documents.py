#!/usr/bin/env python3
"""Writes the editor documents of bench/export/editor_routes.sh.

  editor_documents.py WORK SECONDS

WORK/recording.mp4 (SECONDS + 1 s) and WORK/a.mp4, WORK/b.mp4 (half of it
and 2 s each) must exist. Writes WORK/recording-import.json (the recording
as a card with padding, corners, shadow and a glass housing on a gradient,
a keyed zoom, the cursor and a left click every two seconds, from
WORK/telemetry.json), WORK/recording-cut.json (that recording import cut
in two at its middle as the editor's split leaves it, each half with the
card's effects, and a 0.5 s cross-dissolve across the cut as the inspector
sets it) and WORK/hard-cut.json (a then b, meeting in a cut, each with its
own sound). Neither names its assets' codecs: the editor's
import leaves that to the export, which reads it from the file.
"""
import json
import sys


def effect(kind, parameters, keyframes=()):
    return {"id": kind + "-1", "kind": kind, "enabled": True, "parameters": parameters, "keyframes": list(keyframes)}


def clip(cid, asset, start, duration, effects=()):
    return {"id": cid, "assetId": asset, "timelineStartUs": start, "durationUs": duration, "sourceStartUs": 0,
            "sourceDurationUs": duration, "speed": 1, "opacity": 1,
            "transform": {"positionX": 0, "positionY": 0, "scaleX": 1, "scaleY": 1, "rotation": 0,
                          "anchorX": 0.5, "anchorY": 0.5},
            "crop": {"top": 0, "right": 0, "bottom": 0, "left": 0},
            "audio": {"gainDb": 0, "muted": False, "pan": 0}, "effects": list(effects)}


def video_asset(aid, path, duration):
    return {"id": aid, "kind": "video", "width": 1920, "height": 1080, "durationUs": duration, "fingerprint": {},
            "location": {"path": path}}


def document(assets, clips, duration):
    return {"format": "vexlo-nle-project", "documentVersion": 1, "id": "p1", "name": "bench", "activeSequenceId": "s1",
            "assets": assets,
            "sequences": {"s1": {"id": "s1", "width": 1920, "height": 1080, "durationUs": duration,
                                 "background": "#203040", "trackIds": ["v1"],
                                 "frameRate": {"numerator": 30, "denominator": 1}}},
            "tracks": {"v1": {"id": "v1", "kind": "video", "visible": True, "muted": False, "clips": clips}}}


def recording_import(work, seconds):
    duration = seconds * 1_000_000
    ms = seconds * 1000
    telemetry = {"cursorSamples": [{"timeMs": t, "x": 0.2 + 0.6 * t / ms, "y": 0.4 + 0.1 * ((t // 1000) % 3),
                                    "visible": True} for t in range(0, ms + 1, 50)],
                 "clicks": [{"timeMs": t, "x": 0.2 + 0.6 * t / ms, "y": 0.5, "button": "left"}
                            for t in range(1000, ms, 2000)],
                 "captureSegments": []}
    with open(f"{work}/telemetry.json", "w") as out:
        json.dump(telemetry, out)
    zoom = effect("zoom", {"scale": 1}, [{"property": "scale", "keyframes": [
        {"id": f"z{i}", "timeUs": i * 5_000_000, "value": 1.0 if i % 2 == 0 else 1.6, "interpolation": "linear"}
        for i in range(seconds // 5 + 1)]}])
    card = clip("c1", "a1", 0, duration, [
        # The angle twice, as the page writes a gradient: in its value and
        # on its own.
        effect("background", {"backgroundType": "gradient", "backgroundValue": "gradient:0:#203040,#406080",
                              "gradientAngle": 0, "padding": 0.08, "radius": 24, "shadow": 40, "borderEnabled": True,
                              "borderStyle": "light-glass"}),
        zoom,
        effect("cursor", {"telemetryAssetId": "t1", "style": "vexlo", "scale": 1, "smoothing": 0, "motionBlur": 0}),
        effect("click", {"clicksEnabled": True, "style": "ring", "color": "#ff0000"})])
    assets = {"a1": video_asset("a1", f"{work}/recording.mp4", duration + 1_000_000),
              "t1": {"id": "t1", "kind": "telemetry", "width": 1920, "height": 1080, "fingerprint": {},
                     "location": {"path": f"{work}/telemetry.json"}}}
    return document(assets, [card], duration)


def recording_cut(work, seconds):
    doc = recording_import(work, seconds)
    card = doc["tracks"]["v1"]["clips"][0]
    half = card["durationUs"] // 2
    dissolve = {"kind": "cross-dissolve", "durationUs": 500_000, "color": None}
    first, second = json.loads(json.dumps(card)), json.loads(json.dumps(card))
    first.update(id="c1", durationUs=half, sourceDurationUs=half, transitionOut=dissolve)
    second.update(id="c2", timelineStartUs=half, durationUs=card["durationUs"] - half, sourceStartUs=half,
                  sourceDurationUs=card["durationUs"] - half, transitionIn=dict(dissolve))
    # The split keeps each half's keys in its own time, as the editor does.
    for clip, shift, length in ((first, 0, half), (second, -half, second["durationUs"])):
        for e in clip["effects"]:
            e["id"] = f'{clip["id"]}-{e["id"]}'
            for track in e["keyframes"]:
                track["keyframes"] = [dict(k, timeUs=k["timeUs"] + shift) for k in track["keyframes"]
                                      if 0 <= k["timeUs"] + shift <= length]
    doc["tracks"]["v1"]["clips"] = [first, second]
    return doc


def hard_cut(work, seconds):
    duration = seconds * 1_000_000
    half = duration // 2
    assets = {"a": video_asset("a", f"{work}/a.mp4", half + 2_000_000),
              "b": video_asset("b", f"{work}/b.mp4", duration - half + 2_000_000)}
    return document(assets, [clip("ca", "a", 0, half), clip("cb", "b", half, duration - half)], duration)


def main(argv):
    work, seconds = argv[1], int(argv[2])
    for name, doc in (("recording-import", recording_import(work, seconds)),
                      ("recording-cut", recording_cut(work, seconds)), ("hard-cut", hard_cut(work, seconds))):
        with open(f"{work}/{name}.json", "w") as out:
            json.dump(doc, out)


if __name__ == "__main__":
    main(sys.argv)
