#!/usr/bin/env python3
"""Writes the montage package of an idle_case.sh case.

  idle_document.py BUILD_DIR WORK CASE

WORK/Film.vexlo is made by the program's own command (nle_create_project)
as the editor page makes an empty montage, 1920x1080 at 30 frames a
second. For CASE "clip" a ten-second 1280x720 recording with sound is
drawn with FFmpeg, copied into the package's own media and laid on the
timeline as a clip of its picture and one of its sound, linked, as an
import leaves them; the asset record holds what the program's probe
would (ffprobe's streams, and the fingerprint the program checks on
opening: the SHA-256 of the first MiB and the length as 8 little-endian
bytes).
"""
import hashlib
import json
import os
import shutil
import subprocess
import sys

EMPTY = {
    "activeSequenceId": "sequence-1", "assets": {}, "createdAt": "2026-01-01T00:00:00.000Z", "documentVersion": 1,
    "format": "vexlo-nle-project", "id": "montage-idle", "name": "Film", "revision": 0,
    "sequences": {"sequence-1": {"background": "#000000", "durationUs": 0,
                                 "frameRate": {"numerator": 30, "denominator": 1}, "height": 1080,
                                 "id": "sequence-1", "name": "Main sequence", "revision": 0,
                                 "trackIds": ["video-track-1", "audio-track-1"], "width": 1920}},
    "tracks": {kind + "-track-1": {"id": kind + "-track-1", "revision": 0, "kind": kind, "name": name,
                                   "visible": True, "locked": False, "muted": False, "solo": False, "clips": []}
               for kind, name in (("video", "Video 1"), ("audio", "Audio 1"))},
    "updatedAt": "2026-01-01T00:00:00.000Z",
}


def devtool(build, command, args):
    out = subprocess.run([os.path.join(build, "vexlo-devtool"), "call", command, "-"], input=json.dumps(args),
                         capture_output=True, text=True, check=False)
    return out.stdout.strip()


def clip(cid, asset, duration):
    return {"id": cid, "revision": 0, "name": "Talk", "assetId": asset, "timelineStartUs": 0, "durationUs": duration,
            "sourceStartUs": 0, "sourceDurationUs": duration, "speed": 1, "linkedGroupId": "group-1",
            "transform": {"positionX": 0, "positionY": 0, "scaleX": 1, "scaleY": 1, "rotation": 0,
                          "anchorX": 0.5, "anchorY": 0.5},
            "crop": {"top": 0, "right": 0, "bottom": 0, "left": 0}, "opacity": 1,
            "audio": {"gainDb": 0, "muted": False, "pan": 0}, "effects": [],
            "transitionIn": None, "transitionOut": None}


def probe_of(path):
    streams = json.loads(subprocess.run(
        ["ffprobe", "-v", "error", "-show_entries",
         "stream=codec_type,codec_name,width,height,sample_rate,channels:format=duration", "-of", "json", path],
        capture_output=True, text=True, check=True).stdout)
    video = next(s for s in streams["streams"] if s["codec_type"] == "video")
    audio = next(s for s in streams["streams"] if s["codec_type"] == "audio")
    length = os.path.getsize(path)
    with open(path, "rb") as f:
        digest = hashlib.sha256(f.read(1024 * 1024) + length.to_bytes(8, "little")).hexdigest()
    return {"codec": video["codec_name"], "width": video["width"], "height": video["height"],
            "frameRate": {"numerator": 30, "denominator": 1}, "audioChannels": audio["channels"],
            "sampleRate": int(audio["sample_rate"]), "durationUs": 10_000_000, "byteLength": length,
            "modifiedTimeMs": os.stat(path).st_mtime_ns // 1_000_000, "partialSha256": digest}


def with_clip(build, work, package, doc):
    recording = os.path.join(work, "Talk.mp4")
    subprocess.run(["ffmpeg", "-nostdin", "-v", "error", "-y", "-f", "lavfi", "-i",
                    "testsrc2=size=1280x720:rate=30:duration=10", "-f", "lavfi", "-i",
                    "sine=frequency=440:sample_rate=48000", "-t", "10", "-c:v", "libx264", "-preset", "ultrafast",
                    "-pix_fmt", "yuv420p", "-c:a", "aac", "-shortest", recording], check=True)
    owned = os.path.join(package, "media", "owned", "Talk.mp4")
    os.makedirs(os.path.dirname(owned), exist_ok=True)
    shutil.copy2(recording, owned)
    probe = probe_of(owned)
    duration = probe["durationUs"]
    doc["assets"]["talk"] = {
        "id": "talk", "revision": 0, "kind": "video", "name": "Talk.mp4", "codec": probe.get("codec"),
        "durationUs": duration, "frameRate": probe.get("frameRate"), "width": probe.get("width"),
        "height": probe.get("height"), "audioChannels": probe.get("audioChannels"),
        "sampleRate": probe.get("sampleRate"), "variableFrameRate": probe.get("variableFrameRate", False),
        "offline": False, "location": {"ownership": "owned", "path": owned},
        "fingerprint": {k: probe[k] for k in ("byteLength", "modifiedTimeMs", "partialSha256")}}
    doc["tracks"]["video-track-1"]["clips"] = [clip("talk-video", "talk", duration)]
    doc["tracks"]["audio-track-1"]["clips"] = [clip("talk-audio", "talk", duration)]
    doc["sequences"]["sequence-1"]["durationUs"] = duration


def main():
    build, work, case = sys.argv[1:4]
    package = os.path.join(work, "Film.vexlo")
    made = devtool(build, "nle_create_project", {"projectPath": package, "document": EMPTY})
    if "projectPath" not in made:
        sys.exit("the package was not made: " + made)
    if case == "clip":
        with open(os.path.join(package, "project.json")) as f:
            doc = json.load(f)
        with_clip(build, work, package, doc)
        with open(os.path.join(package, "project.json.tmp"), "w") as f:
            json.dump(doc, f, indent=2)
        os.replace(os.path.join(package, "project.json.tmp"), os.path.join(package, "project.json"))


if __name__ == "__main__":
    main()
