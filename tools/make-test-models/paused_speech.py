#!/usr/bin/env python3
"""Writes a recording of spoken English with known pauses, for the tests of
voice-activity detection and of what is built on it.

  paused_speech.py OUT.wav SPANS.json

Four espeak-ng sentences, each resampled by FFmpeg to 16 kHz mono and cut to
its audible part, are joined by 2 s of digital silence, with 0.5 s of silence
before the first and after the last. OUT.wav is 16 kHz mono signed 16-bit
PCM. SPANS.json lists where the speech is, in milliseconds from the start:
{"version": 1, "spans": [{"from": …, "to": …}, …]}.
"""

import json
import os
import struct
import subprocess
import sys
import tempfile
import wave

RATE = 16000
SENTENCES = [
    "The quick brown fox jumps over the lazy dog",
    "Every recording needs clear captions",
    "Silence between the sentences must stay empty",
    "This is the last sentence of the test",
]
GAP_S = 2.0
EDGE_S = 0.5
# Samples quieter than this (about -50 dBFS) count as the synthesiser's own
# lead-in and tail, not speech.
AUDIBLE = 100


def spoken(text, folder):
    raw = os.path.join(folder, "sentence.wav")
    subprocess.run(["espeak-ng", "-w", raw, text], check=True)
    pcm = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", raw, "-ar", str(RATE), "-ac", "1",
                          "-f", "s16le", "-c:a", "pcm_s16le", "-"], check=True, stdout=subprocess.PIPE).stdout
    samples = list(struct.unpack("<%dh" % (len(pcm) // 2), pcm))
    loud = [i for i, s in enumerate(samples) if abs(s) >= AUDIBLE]
    return samples[loud[0]:loud[-1] + 1]


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    out_wav, out_spans = argv
    samples = [0] * int(EDGE_S * RATE)
    spans = []
    with tempfile.TemporaryDirectory() as folder:
        for i, text in enumerate(SENTENCES):
            if i:
                samples += [0] * int(GAP_S * RATE)
            start = len(samples)
            samples += spoken(text, folder)
            spans.append({"from": start * 1000 // RATE, "to": -(-len(samples) * 1000 // RATE)})
    samples += [0] * int(EDGE_S * RATE)
    with wave.open(out_wav + ".partial", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(struct.pack("<%dh" % len(samples), *samples))
    os.replace(out_wav + ".partial", out_wav)
    with open(out_spans + ".partial", "w") as f:
        json.dump({"version": 1, "spans": spans}, f)
    os.replace(out_spans + ".partial", out_spans)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
