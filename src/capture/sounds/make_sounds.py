#!/usr/bin/env python3
"""Synthesises the capture confirmation sounds (our own, no recorded assets).

Run from this folder: python3 make_sounds.py. Each sound is 16-bit mono PCM
at 44.1 kHz, short and quiet enough to sit under a capture.
"""
import math
import random
import struct
import wave

RATE = 44100


def envelope(t, attack, decay):
    return min(1.0, t / attack) * math.exp(-t / decay) if attack > 0 else math.exp(-t / decay)


def tone(freqs, length, attack=0.004, decay=0.06, level=0.5):
    out = []
    for i in range(int(RATE * length)):
        t = i / RATE
        s = sum(math.sin(2 * math.pi * f * t) for f in freqs) / len(freqs)
        out.append(s * envelope(t, attack, decay) * level)
    return out


def click(length, seed, decay=0.012, level=0.6, tint=0.0):
    rng = random.Random(seed)
    out, prev = [], 0.0
    for i in range(int(RATE * length)):
        t = i / RATE
        n = rng.uniform(-1, 1)
        prev = prev * tint + n * (1 - tint)  # a touch of low-pass
        out.append(prev * math.exp(-t / decay) * level)
    return out


def join(*parts, gap=0.0):
    out = []
    for p in parts:
        out += p + [0.0] * int(RATE * gap)
    return out


def mix(a, b):
    n = max(len(a), len(b))
    a = a + [0.0] * (n - len(a))
    b = b + [0.0] * (n - len(b))
    return [x + y for x, y in zip(a, b)]


SOUNDS = {
    "standard-1": join(click(0.03, 1, 0.006), click(0.05, 2, 0.01, 0.5, 0.4), gap=0.04),
    "sound-2": mix(click(0.04, 3, 0.008, 0.5), tone([1760, 2637], 0.18, decay=0.05, level=0.35)),
    "sound-4-mp3": join(tone([1318.5], 0.09, decay=0.03), tone([1975.5], 0.16, decay=0.05)),
    "sound-5": tone([880, 1320, 1760], 0.25, decay=0.08, level=0.4),
    "sound-6": mix(click(0.06, 5, 0.015, 0.55, 0.6), tone([523.25], 0.12, decay=0.04, level=0.3)),
    "sound-7": join(tone([2093], 0.06, decay=0.02), tone([2637], 0.06, decay=0.02), tone([3136], 0.12, decay=0.04)),
    "sound-7-mp3": join(tone([2093], 0.07, decay=0.025, level=0.4), tone([3136], 0.14, decay=0.05, level=0.4)),
    "sound-8": tone([660, 990], 0.3, attack=0.02, decay=0.1, level=0.35),
}


def write(name, samples):
    with wave.open(f"{name}.wav", "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        w.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


if __name__ == "__main__":
    for name, samples in SOUNDS.items():
        write(name, samples)
