#!/usr/bin/env python3
"""Vexlo's OCR engine and Tesseract 5 side by side on generated UI text.

    bench/ocr/bench_ocr.py [--build DIR] [--out DIR] [--count N] [--repeat N] [--seed S]

Renders N (default 60) images with ImageMagick: several fonts, sizes,
colours and backgrounds, laid out like labels, buttons, menu bars, dialogs,
lists, status bars, game HUDs and short paragraphs. Each image has its ground
truth (lines of text, top to bottom, items left to right) in a .gt.json file
beside it.

Both engines see every image in turn, in one process each, already loaded:
ours through vexlo-ocr-bench-runner (the engine as the program holds it), and
Tesseract through its C API (libtesseract, English, automatic page
segmentation, OMP_THREAD_LIMIT=1 unless set). Each image is read --repeat times by each engine, alternating,
so that both run under the same machine load; an image's latency (wall
time) and processor time (all threads) are the medians of its repeats.

Our engine returns text blocks; like the program's text assembly it joins
blocks whose vertical centres overlap into one line, left to right, before
scoring. Character error rate = edit distance / reference length, summed over
all images, on NFKC text with runs of white space made one space.
"""

import argparse
import ctypes
import ctypes.util
import json
import os
import random
import resource
import statistics
import subprocess
import sys
import time
import unicodedata
from pathlib import Path

FONTS = [
    "DejaVu-Sans", "DejaVu-Sans-Bold", "DejaVu-Serif", "DejaVu-Sans-Mono", "DejaVu-Sans-Condensed",
    "Liberation-Sans", "Liberation-Sans-Bold", "Liberation-Serif", "Liberation-Mono",
    "FreeSans", "FreeSerif", "Roboto", "Roboto-Medium", "Roboto-Condensed",
]

WORDS = [
    "Continue", "New game", "Load game", "Settings", "Options", "Quit", "Exit to desktop", "Resume",
    "Save changes", "Cancel", "Apply", "Back", "Next", "Open file", "Export as PNG", "Copy text",
    "Recent projects", "Audio devices", "Microphone", "Volume 75%", "Brightness", "Resolution 1920x1080",
    "Level 12", "Health 85/100", "Mana 40", "Gold: 1,250", "Quest completed", "Inventory full",
    "Press Enter to start", "Loading...", "Connection lost", "Retry", "Sign in", "Password",
    "Username", "Remember me", "Forgot password?", "Download update", "Version 2.4.1",
    "Battery 64%", "Wi-Fi connected", "Screenshot saved", "Recording started", "Paused",
    "Frames 3600", "Duration 01:24", "Upgrade armor", "Critical hit", "Damage +25",
    "Objective: reach the gate", "File", "Edit", "View", "Help", "Tools", "Window",
]

SENTENCES = [
    "The quick brown fox jumps over the lazy dog.",
    "Your changes have been saved to the project folder.",
    "Unable to connect to the server. Check your network settings.",
    "Drag a region to capture it, or press Escape to cancel.",
    "Recording will start after a three second countdown.",
    "Restart the application to apply the new language.",
    "Collect 10 crystals to unlock the next level.",
    "A new version is available. Download it now?",
    "Select an audio device before you start recording.",
    "Text recognition runs locally on this computer.",
]

PALETTES = [  # background, text
    ("white", "black"), ("#f3f3f3", "#202020"), ("#1e1e2e", "#cdd6f4"), ("#002b36", "#93a1a1"),
    ("#fdf6e3", "#586e75"), ("#2d2d2d", "#ffffff"), ("#0b3d91", "#ffd700"), ("#ffffff", "#1565c0"),
    ("#263238", "#80cbc4"), ("#fafafa", "#c62828"),
]


def text_width(text, size):
    return int(len(text) * size * 0.62) + 8


class Sample:
    def __init__(self, rng, index):
        self.rng = rng
        self.index = index
        self.args = []
        self.lines = []  # ground truth: list of (y, [(x, text)])

    def text(self, x, y, text, size, font, colour):
        self.args += ["-font", font, "-pointsize", str(size), "-fill", colour,
                      "-annotate", f"+{x}+{y}", text]
        for line in self.lines:
            if abs(line[0] - y) <= size // 3:
                line[1].append((x, text))
                return
        self.lines.append([y, [(x, text)]])

    def truth(self):
        rows = sorted(self.lines, key=lambda l: l[0])
        return [" ".join(t for _, t in sorted(items)) for _, items in rows]


def background(rng, width, height, colour):
    kind = rng.choice(["solid", "solid", "gradient", "noise", "plasma"])
    size = ["-size", f"{width}x{height}"]
    if kind == "gradient":
        return size + [f"gradient:{colour}-{rng.choice(['#808080', '#404040', '#c0c0c0'])}"]
    if kind == "noise":
        return size + [f"xc:{colour}", "-attenuate", "0.35", "+noise", "Gaussian"]
    if kind == "plasma":
        # A muted texture, as behind a game menu.
        return size + ["-seed", str(rng.randrange(1 << 30)), "plasma:#303040-#101018", "-blur", "0x2"]
    return size + [f"xc:{colour}"]


def make_sample(rng, index):
    layout = ["label", "button", "menubar", "dialog", "list", "hud", "paragraph", "status"][index % 8]
    font = rng.choice(FONTS)
    bg, fg = rng.choice(PALETTES)
    s = Sample(rng, index)
    if layout == "label":
        size = rng.choice([14, 18, 24, 32, 40, 48])
        text = rng.choice(WORDS + SENTENCES[:4])
        w, h = text_width(text, size) + 60, size * 3
        s.args = background(rng, w, h, bg)
        s.text(30, int(size * 1.8), text, size, font, fg)
    elif layout == "button":
        size = rng.choice([16, 20, 24, 28])
        labels = rng.sample(WORDS, 2)
        w = sum(text_width(t, size) for t in labels) + 160
        h = size * 4
        s.args = background(rng, w, h, bg)
        x = 30
        fill = rng.choice(["#3f51b5", "#4caf50", "#e0e0e0", "#455a64"])
        ink = "black" if fill == "#e0e0e0" else "white"
        for label in labels:
            bw = text_width(label, size) + 30
            s.args += ["-fill", fill, "-draw", f"roundrectangle {x},{size} {x + bw},{size * 3} 8,8"]
            s.text(x + 15, int(size * 2.35), label, size, font, ink)
            x += bw + 40
    elif layout == "menubar":
        size = rng.choice([13, 14, 16, 18])
        items = ["File", "Edit", "View", "Selection", "Tools", "Window", "Help"][: rng.randint(4, 7)]
        x = 16
        positions = []
        for item in items:
            positions.append(x)
            x += text_width(item, size) + 22
        w, h = max(x + 40, 480), size * 8
        s.args = background(rng, w, h, bg)
        bar, bar_ink = rng.choice([("#dddddd", "black"), ("#3c3c3c", "#e0e0e0"), ("#2b2b2b", "white")])
        s.args += ["-fill", bar, "-draw", f"rectangle 0,0 {w},{int(size * 2)}"]
        for px, item in zip(positions, items):
            s.text(px, int(size * 1.4), item, size, font, bar_ink)
        body = rng.choice(SENTENCES)
        s.text(16, int(size * 5), body[: max(20, (w - 40) * 100 // (size * 62))].rstrip(), size, font, fg)
    elif layout == "dialog":
        size = rng.choice([14, 16, 18, 20])
        title = rng.choice(["Save changes?", "Update available", "Recording", "Error", "Confirm exit"])
        body = rng.sample(SENTENCES, 2)
        w = max(text_width(t, size) for t in body) + 60
        h = size * 12
        s.args = background(rng, w, h, bg)
        s.text(30, int(size * 2), title, size + 4, font, fg)
        s.text(30, int(size * 4.5), body[0], size, font, fg)
        s.text(30, int(size * 6.3), body[1], size, font, fg)
        x = 30
        for label in rng.sample(["OK", "Cancel", "Yes", "No", "Later", "Retry"], 2):
            bw = text_width(label, size) + 30
            s.args += ["-fill", "#607d8b", "-draw", f"roundrectangle {x},{size * 8} {x + bw},{size * 10} 6,6"]
            s.text(x + 15, int(size * 9.4), label, size, font, "white")
            x += bw + 30
    elif layout == "list":
        size = rng.choice([14, 16, 20, 24])
        items = rng.sample(WORDS, rng.randint(4, 6))
        w = max(text_width(t, size) for t in items) + 80
        h = int(size * 2 * (len(items) + 1))
        s.args = background(rng, w, h, bg)
        for i, item in enumerate(items):
            s.text(40, int(size * (2 + 2 * i)), item, size, font, fg)
    elif layout == "hud":
        size = rng.choice([18, 22, 26, 32])
        stats = rng.sample(["Level 12", "Health 85/100", "Mana 40", "Gold: 1,250", "Critical hit",
                            "Damage +25", "Quest completed", "Upgrade armor"], 3)
        w, h = 960, 540
        s.args = ["-size", f"{w}x{h}", "-seed", str(rng.randrange(1 << 30)), "plasma:#203040-#402030", "-blur", "0x3"]
        ink = rng.choice(["white", "#ffd54f", "#80deea"])
        s.text(30, size + 20, stats[0], size, font, ink)
        s.text(w - text_width(stats[1], size) - 30, size + 20, stats[1], size, font, ink)
        s.text(30, h - 30, stats[2], size, font, ink)
        centre = rng.choice(["Paused", "Resume", "Continue", "Press Enter to start"])
        s.text(w // 2 - text_width(centre, size + 12) // 2, h // 2, centre, size + 12, font, "white")
    elif layout == "paragraph":
        size = rng.choice([12, 13, 14, 16])
        body = rng.sample(SENTENCES, 3)
        w = max(text_width(t, size) for t in body) + 40
        h = int(size * 7)
        s.args = background(rng, w, h, bg)
        for i, line in enumerate(body):
            s.text(20, int(size * (2 + 1.6 * i)), line, size, font, fg)
    else:  # status
        size = rng.choice([11, 12, 13, 14])
        left = rng.choice(["Recording started", "Screenshot saved", "Connection lost", "Loading..."])
        right = rng.choice(["Battery 64%", "Version 2.4.1", "Duration 01:24", "Frames 3600"])
        w, h = 720, size * 3
        s.args = background(rng, w, h, bg)
        s.text(12, int(size * 1.9), left, size, font, fg)
        s.text(w - text_width(right, size) - 12, int(size * 1.9), right, size, font, fg)
    return s, layout, font


def normalise(text):
    return " ".join(unicodedata.normalize("NFKC", text).split())


def edit_distance(a, b):
    previous = list(range(len(b) + 1))
    for i, ca in enumerate(a, 1):
        current = [i]
        for j, cb in enumerate(b, 1):
            current.append(min(previous[j] + 1, current[j - 1] + 1, previous[j - 1] + (ca != cb)))
        previous = current
    return previous[-1]


def assemble_lines(blocks):
    """Blocks whose vertical centres fall inside one another's span form a line."""
    lines = []
    for block in sorted(blocks, key=lambda b: b["box"][1] + b["box"][3] / 2):
        x, y, w, h = block["box"]
        centre = y + h / 2
        for line in lines:
            if line["top"] <= centre <= line["bottom"] or y <= line["centre"] <= y + h:
                line["items"].append((x, block["text"]))
                break
        else:
            lines.append({"top": y, "bottom": y + h, "centre": centre, "items": [(x, block["text"])]})
    return [" ".join(t for _, t in sorted(line["items"])) for line in lines]


def cpu_ms():
    usage = resource.getrusage(resource.RUSAGE_SELF)
    return (usage.ru_utime + usage.ru_stime) * 1000


class Tesseract:
    """Tesseract 5 through its C API, loaded once like our engine."""

    def __init__(self):
        # Tesseract's OpenMP workers spin while they wait; on a busy machine
        # that makes a read take seconds instead of a fraction of one. One
        # thread is Tesseract's own advice for this case (and its fastest
        # setting here); set OMP_THREAD_LIMIT to measure another.
        os.environ.setdefault("OMP_THREAD_LIMIT", "1")
        self.lib = ctypes.CDLL(ctypes.util.find_library("tesseract") or "libtesseract.so.5")
        self.lept = ctypes.CDLL(ctypes.util.find_library("lept") or "liblept.so.5")
        self.lib.TessBaseAPICreate.restype = ctypes.c_void_p
        self.lib.TessBaseAPIInit3.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_char_p]
        self.lib.TessBaseAPISetImage2.argtypes = [ctypes.c_void_p, ctypes.c_void_p]
        self.lib.TessBaseAPIGetUTF8Text.argtypes = [ctypes.c_void_p]
        self.lib.TessBaseAPIGetUTF8Text.restype = ctypes.c_void_p
        self.lib.TessDeleteText.argtypes = [ctypes.c_void_p]
        self.lib.TessBaseAPIClear.argtypes = [ctypes.c_void_p]
        self.lib.TessVersion.restype = ctypes.c_char_p
        self.lept.pixRead.argtypes = [ctypes.c_char_p]
        self.lept.pixRead.restype = ctypes.c_void_p
        self.lept.pixDestroy.argtypes = [ctypes.POINTER(ctypes.c_void_p)]
        self.lept.setMsgSeverity.argtypes = [ctypes.c_int]
        self.lept.setMsgSeverity(5)  # errors only: no "Info in pixReadStreamPng" lines
        self.lib.TessBaseAPIEnd.argtypes = [ctypes.c_void_p]
        self.lib.TessBaseAPIDelete.argtypes = [ctypes.c_void_p]
        self.api = self.lib.TessBaseAPICreate()
        if self.lib.TessBaseAPIInit3(self.api, None, b"eng") != 0:
            raise RuntimeError("Tesseract could not load its English data")
        self.version = self.lib.TessVersion().decode()

    def read(self, path):
        pix = ctypes.c_void_p(self.lept.pixRead(str(path).encode()))  # decoded before the clock starts
        cpu_start = cpu_ms()
        start = time.perf_counter()
        self.lib.TessBaseAPISetImage2(self.api, pix)
        raw = self.lib.TessBaseAPIGetUTF8Text(self.api)
        elapsed = (time.perf_counter() - start) * 1000
        cpu = cpu_ms() - cpu_start
        text = ctypes.string_at(raw).decode("utf-8", "replace")
        self.lib.TessDeleteText(raw)
        self.lib.TessBaseAPIClear(self.api)
        self.lept.pixDestroy(ctypes.byref(pix))
        return text, elapsed, cpu

    def close(self):
        self.lib.TessBaseAPIEnd(self.api)
        self.lib.TessBaseAPIDelete(self.api)


def generate(out, count, seed):
    rng = random.Random(seed)
    out.mkdir(parents=True, exist_ok=True)
    samples = []
    for i in range(count):
        sample, layout, font = make_sample(rng, i)
        path = out / f"sample-{i:03d}-{layout}.png"
        subprocess.run(["convert", *sample.args, str(path)], check=True)
        truth = sample.truth()
        (out / f"sample-{i:03d}-{layout}.gt.json").write_text(
            json.dumps({"lines": truth, "layout": layout, "font": font}, ensure_ascii=False, indent=1))
        samples.append((path, truth, layout))
    return samples


def main():
    root = Path(__file__).resolve().parents[2]
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("VEXLO_BUILD_DIR", str(root / "build")))
    parser.add_argument("--out", default="/tmp/vexlo-ocr-bench")
    parser.add_argument("--count", type=int, default=60)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--details", action="store_true", help="print every image's readings")
    args = parser.parse_args()

    build = Path(args.build)
    runner_path = build / "vexlo-ocr-bench-runner"
    if not runner_path.exists():
        sys.exit(f"{runner_path} is missing: build the target vexlo-ocr-bench-runner")
    samples = generate(Path(args.out), args.count, args.seed)

    runner = subprocess.Popen([str(runner_path), "--models", str(build / "models"), "--repeat", "1"],
                              stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    load = json.loads(runner.stdout.readline())
    tess = Tesseract()

    results = {"vexlo": {"edits": 0, "chars": 0, "latency": [], "cpu": [], "by_layout": {}},
               "tesseract": {"edits": 0, "chars": 0, "latency": [], "cpu": [], "by_layout": {}}}
    for path, truth, layout in samples:
        reference = normalise(" ".join(truth))
        ours_times, tess_times, ours_cpu, tess_cpu = [], [], [], []
        ours_text = tess_text = ""
        for _ in range(args.repeat):
            runner.stdin.write(f"{path}\n")
            runner.stdin.flush()
            reply = json.loads(runner.stdout.readline())
            if "error" in reply:
                sys.exit(f"vexlo: {path}: {reply['error']}")
            ours_times.append(reply["ms"][0])
            ours_cpu.append(reply["cpu_ms"][0])
            ours_text = " ".join(assemble_lines(reply["blocks"]))
            tess_text, elapsed, cpu = tess.read(path)
            tess_times.append(elapsed)
            tess_cpu.append(cpu)
        for name, text, times, cpu in (("vexlo", ours_text, ours_times, ours_cpu),
                                       ("tesseract", tess_text, tess_times, tess_cpu)):
            hypothesis = normalise(text)
            edits = edit_distance(hypothesis, reference)
            r = results[name]
            r["edits"] += edits
            r["chars"] += len(reference)
            r["latency"].append(statistics.median(times))
            r["cpu"].append(statistics.median(cpu))
            per = r["by_layout"].setdefault(layout, [0, 0, []])
            per[0] += edits
            per[1] += len(reference)
            per[2].append(statistics.median(times))
            if args.details and edits:
                print(f"  {path.name} {name}: {edits} edits\n    want {reference!r}\n    got  {hypothesis!r}")
    runner.stdin.close()
    runner.wait()
    tess.close()

    print(f"{len(samples)} images in {args.out}, {args.repeat} reads each; engine load {load['load_ms']:.0f} ms; "
          f"Tesseract {tess.version}")
    layouts = sorted(results["vexlo"]["by_layout"])
    print(f"load average {os.getloadavg()[0]:.1f} on {os.cpu_count()} processors")
    print(f"{'engine':<10} {'CER':>7} {'median ms':>10} {'p90 ms':>8} {'cpu ms':>7}   CER by layout")
    for name, r in results.items():
        cer = r["edits"] / max(r["chars"], 1)
        lat = sorted(r["latency"])
        p90 = lat[min(len(lat) - 1, int(len(lat) * 0.9))]
        by = " ".join(f"{k}={v[0] / max(v[1], 1):.3f}" for k, v in sorted(r["by_layout"].items()))
        print(f"{name:<10} {cer:>7.4f} {statistics.median(lat):>10.1f} {p90:>8.1f} "
              f"{statistics.median(r['cpu']):>7.1f}   {by}")
    print("median ms by layout")
    for name, r in results.items():
        by = " ".join(f"{k}={statistics.median(v[2]):.0f}" for k, v in sorted(r["by_layout"].items()))
        print(f"{name:<10} {by}")
    summary = {name: {"cer": r["edits"] / max(r["chars"], 1), "median_ms": statistics.median(r["latency"]),
                      "median_cpu_ms": statistics.median(r["cpu"])}
               for name, r in results.items()}
    (Path(args.out) / "summary.json").write_text(json.dumps(summary, indent=1))


if __name__ == "__main__":
    main()
