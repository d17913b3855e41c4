#!/usr/bin/env python3
# The graph bench's presentation: a 1080p30 recording of three seconds cut
# in two with a 0.4 s cross-dissolve, each half a card on a gradient with
# padding, rounded corners, a shadow, the glass housing, a keyed zoom, the
# cursor and a click, a colour adjustment and a blurred region, under a
# webcam with rounded corners and an image blended over it: every layer kind
# the preview draws through the export's graph, in one document.
#
#   heavy_document.py FOLDER    (makes FOLDER/heavy.vexlo)
import json, os, subprocess, sys
pk = os.path.join(os.path.abspath(sys.argv[1]), "heavy.vexlo"); media = pk + "/media/owned"; os.makedirs(media, exist_ok=True)
def ff(name, args):
    p = media + "/" + name
    if not os.path.exists(p): subprocess.run("ffmpeg -v error -y " + args + " '" + p + "'", shell=True, check=True)
    return p
rec = ff("rec.mp4", "-f lavfi -i testsrc2=size=1920x1080:rate=30:duration=3 -f lavfi -i sine=frequency=440:duration=3 -c:v libx264 -preset ultrafast -g 30 -pix_fmt yuv420p -c:a aac -shortest")
cam = ff("webcam.mp4", "-f lavfi -i testsrc=size=320x240:rate=30:duration=3 -c:v libx264 -preset ultrafast -pix_fmt yuv420p")
still = ff("still.png", "-f lavfi -i color=c=0xffa04080:s=400x300,format=rgba -frames:v 1")
tel = {"cursorSamples": [{"timeMs": ms, "x": 0.2 + ms/6000.0, "y": 0.5, "visible": True} for ms in range(0, 3001, 50)],
       "clicks": [{"timeMs": 1500, "x": 0.4, "y": 0.5, "button": "left"}], "captureSegments": []}
telp = media + "/telemetry.json"; json.dump(tel, open(telp, "w"))
def asset(i, path, kind, w, h, dur, fr=None):
    return {"id": i, "revision": 0, "kind": kind, "name": os.path.basename(path), "durationUs": dur, "width": w, "height": h,
            "frameRate": fr, "offline": False, "location": {"ownership": "owned", "path": path},
            "fingerprint": {"byteLength": os.path.getsize(path), "modifiedTimeMs": 0, "partialSha256": "ab"*32}}
def clip(i, a, start, dur, effects=[], src=0, **kw):
    c = {"id": i, "revision": 0, "name": i, "assetId": a, "timelineStartUs": start, "durationUs": dur, "sourceStartUs": src,
         "sourceDurationUs": dur, "speed": 1, "linkedGroupId": None,
         "transform": {"positionX": 0, "positionY": 0, "scaleX": 1, "scaleY": 1, "rotation": 0, "anchorX": 0.5, "anchorY": 0.5},
         "crop": {"top": 0, "right": 0, "bottom": 0, "left": 0}, "opacity": 1, "audio": {"gainDb": 0, "muted": False, "pan": 0},
         "effects": effects, "transitionIn": None, "transitionOut": None}
    c.update(kw); return c
def eff(kind, p, keys=[]): return {"id": kind + "-" + str(len(p)), "revision": 0, "kind": kind, "enabled": True, "parameters": p, "keyframes": keys}
def track(i, kind, clips): return {"id": i, "revision": 0, "kind": kind, "name": i, "visible": True, "locked": False, "muted": False, "solo": False, "clips": clips}
fr = {"numerator": 30, "denominator": 1}
doc = {"activeSequenceId": "sequence-1", "documentVersion": 1, "format": "vexlo-nle-project", "id": "heavy", "name": "Film", "revision": 1,
       "createdAt": "2026-01-01T00:00:00.000Z", "updatedAt": "2026-01-01T00:00:00.000Z"}
doc["assets"] = {"rec": asset("rec", rec, "video", 1920, 1080, 3000000, fr), "cam": asset("cam", cam, "webcam", 320, 240, 3000000, fr),
                 "still": asset("still", still, "image", 400, 300, None), "cursor": asset("cursor", telp, "telemetry", None, None, None)}
def card_effects():
    filters = eff("custom", {"role": "sourceFilter", "version": 1}); filters["parameters"]["filters"] = json.dumps([["blur", 0.25, 0.25, 0.3, 0.3, 24]])
    zk = [{"property": "scale", "keyframes": [{"id": "z0", "timeUs": 0, "value": 1, "interpolation": "linear"}, {"id": "z1", "timeUs": 2000000, "value": 1.5, "interpolation": "linear"}]}]
    return [eff("background", {"backgroundType": "gradient", "backgroundValue": "gradient:0:#00ff00,#0000ff", "gradientAngle": 0, "padding": 0.08, "radius": 24, "shadow": 40, "borderEnabled": True, "borderStyle": "light-glass"}),
            eff("zoom", {"scale": 1}, zk),
            eff("cursor", {"telemetryAssetId": "cursor", "style": "vexlo", "scale": 1, "smoothing": 0, "motionBlur": 0}),
            eff("click", {"clicksEnabled": True, "style": "ring", "color": "#ff0000"}),
            eff("custom", {"role": "colorAdjust", "version": 1, "brightness": 0.05, "contrast": 1.1, "saturation": 0.8}), filters]
tr = {"kind": "cross-dissolve", "durationUs": 400000}
a = clip("card", "rec", 0, 1700000, card_effects(), transitionOut=tr)
b = clip("card-2", "rec", 1300000, 1700000, card_effects(), src=1300000, transitionIn=tr)
camc = clip("cam-clip", "cam", 0, 1000000, [eff("webcam", {"size": 20, "aspectRatio": 1, "position": "bottom-right"})])
img = clip("image-clip", "still", 500000, 2000000, blendMode="screen")
doc["tracks"] = {"image-track": track("image-track", "overlay", [img]), "webcam-track": track("webcam-track", "overlay", [camc]),
                 "video-track-1": track("video-track-1", "video", [a, b]), "audio-track-1": track("audio-track-1", "audio", [])}
doc["sequences"] = {"sequence-1": {"id": "sequence-1", "name": "Main", "revision": 0, "background": "#000000", "durationUs": 3000000,
                    "frameRate": fr, "width": 1920, "height": 1080, "trackIds": ["image-track", "webcam-track", "video-track-1", "audio-track-1"]}}
json.dump(doc, open(pk + "/project.json", "w"), indent=1)
