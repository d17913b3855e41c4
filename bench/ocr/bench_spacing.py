#!/usr/bin/env python3
"""Word spacing on single UI lines: Vexlo's recognition and Tesseract 5 side by side.

    bench/ocr/bench_spacing.py [--build DIR] [--out DIR] [--count N] [--seed S] [--details]

Renders N (default 240) single lines of interface text with ImageMagick, the
way a user selects a label or a sentence: one line, trimmed, with a small
border. Fonts from Debian (DejaVu, Liberation, Noto; regular and bold, sans
and serif), sizes 11 to 28 px, dark text on light, light text on dark and
tinted backgrounds, with and without antialiasing.

Ours is read through vexlo-ocr-text-bench-runner: the whole recognition as
the user gets it (variants, merging, corrections, assembly). Tesseract reads
each image through its C API (English, automatic page segmentation), as in
bench_ocr.py. Both are scored on the same normalised text (NFKC, runs of
white space made one space):

  exact   share of lines read exactly, spaces included
  CER     edit distance / reference length, summed over all lines
  spaces  lines whose only faults are missing or extra spaces
"""

import argparse
import importlib.util
import json
import os
import random
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]

FONTS = [
    "DejaVu-Sans", "DejaVu-Sans-Bold", "DejaVu-Serif", "DejaVu-Sans-Condensed",
    "Liberation-Sans", "Liberation-Sans-Bold", "Liberation-Serif",
    "Noto-Sans-Regular", "Noto-Sans-Bold", "Noto-Serif-Regular",
]

LINES = [
    "Press Ctrl+Alt+R to record", "Speaker volume 70%", "Open the folder in a new window",
    "Last saved 5 minutes ago", "Password or passkey", "Invoice 2024-117: total 48.90 EUR",
    "Copy text to clipboard", "Show hidden files", "Sort by date modified", "Check for updates",
    "Send feedback to the team", "Storage used: 12.4 GB of 50 GB", "Battery at 64% remaining",
    "Download speed 2.5 MB/s", "Reply to all", "Mark as read", "Add to favourites",
    "Move to trash", "Keep me signed in", "Forgot your password?", "Create a new account",
    "Sign out of all devices", "Turn on dark mode", "Use system settings", "Restart now or later",
    "Print this page", "Zoom in to 150%", "Page 3 of 12", "Step 2 of 4: choose a plan",
    "Free trial ends in 7 days", "Order #40213 shipped today", "Delivery by Friday, 14 March",
    "Total due: $129.00", "Apply coupon code", "Add a comment", "Share with your team",
    "Invite people by email", "Export as PDF", "Save a copy", "Undo last change",
    "Find and replace", "Select all items", "Clear recent history", "Block pop-up windows",
    "Allow camera access", "Mute this tab", "Pin to taskbar", "Open in new tab",
    "Version 3.2.1 is available", "Install the update now", "Scan QR code to pair",
    "Connect to Wi-Fi network", "Bluetooth is turned off", "Airplane mode on",
    "Brightness level 80", "Screen time today 3h 12m", "Upload 4 files", "Drag files here to upload",
    "Rename the selected file", "New folder", "Empty the recycle bin", "Properties and details",
    "Run as administrator", "Show more options", "Search the web", "Type a message",
    "Press Enter to send", "Recording started at 10:42", "Next meeting in 15 min",
    "Join with video", "Leave the call", "Raise your hand", "Take a screenshot",
    "Set a timer for 5 minutes", "Alarm at 7:30 AM", "Weather: 18 C and cloudy",
]

# background, text
THEMES = {
    "light": [("white", "#333333"), ("#f5f5f5", "#202124"), ("white", "#1a1a1a")],
    "dark": [("#202124", "#e8eaed"), ("#1e1e2e", "#cdd6f4"), ("#2d2d2d", "white")],
    "tinted": [("#e8f0fe", "#1a3c6e"), ("#fff4e5", "#663c00"), ("#e6f4ea", "#0d652d"), ("#3c1e5a", "#f3e8ff")],
}


def spacing_lines(count, seed):
    """(name, ImageMagick arguments before the output path, text) of `count` lines."""
    rng = random.Random(seed)
    out = []
    for i in range(count):
        text = LINES[i % len(LINES)]
        font = rng.choice(FONTS)
        size = rng.randint(11, 28)
        theme = rng.choice(sorted(THEMES))
        bg, fg = rng.choice(THEMES[theme])
        antialias = rng.random() < 0.8
        border = rng.randint(6, 16)
        args = ["-background", bg, "-fill", fg, "-font", font, "-density", "72", "-pointsize", str(size)]
        if not antialias:
            args.append("+antialias")
        args += [f"label:{text}", "-trim", "+repage", "-bordercolor", bg, "-border", str(border)]
        out.append((f"line-{i:03d}-{font}-{size}-{theme}{'' if antialias else '-aliased'}", args, text))
    return out


def generate(out, count, seed):
    out.mkdir(parents=True, exist_ok=True)
    samples = []
    for name, args, text in spacing_lines(count, seed):
        path = out / f"{name}.png"
        subprocess.run(["convert", *args, str(path)], check=True)
        samples.append((path, text))
    return samples


def load_engine_bench():
    spec = importlib.util.spec_from_file_location("bench_ocr", ROOT / "bench" / "ocr" / "bench_ocr.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("VEXLO_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--out", default="/tmp/vexlo-ocr-spacing-bench")
    parser.add_argument("--count", type=int, default=240)
    parser.add_argument("--seed", type=int, default=20261217)
    parser.add_argument("--details", action="store_true", help="print every line either engine misreads")
    args = parser.parse_args()

    bench = load_engine_bench()
    build = Path(args.build)
    runner_path = build / "vexlo-ocr-text-bench-runner"
    if not runner_path.exists():
        sys.exit(f"{runner_path} is missing: build the target vexlo-ocr-text-bench-runner")
    samples = generate(Path(args.out), args.count, args.seed)

    runner = subprocess.Popen([str(runner_path), "--models", str(build / "models")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    json.loads(runner.stdout.readline())
    tess = bench.Tesseract()
    totals = {name: {"exact": 0, "edits": 0, "spaces": 0, "ms": []} for name in ("vexlo", "tesseract")}
    chars = 0
    for path, truth in samples:
        reference = bench.normalise(truth)
        chars += len(reference)
        runner.stdin.write(f"{path}\n")
        runner.stdin.flush()
        reply = json.loads(runner.stdout.readline())
        if "error" in reply:
            sys.exit(f"{path}: {reply['error']}")
        tess_text, tess_ms, _ = tess.read(path)
        for name, text, ms in (("vexlo", reply["pipeline_text"], reply["pipeline_ms"]),
                               ("tesseract", tess_text, tess_ms)):
            hypothesis = bench.normalise(text)
            t = totals[name]
            t["ms"].append(ms)
            edits = bench.edit_distance(hypothesis, reference)
            t["edits"] += edits
            t["exact"] += hypothesis == reference
            t["spaces"] += hypothesis != reference and hypothesis.replace(" ", "") == reference.replace(" ", "")
            if args.details and edits:
                print(f"  {path.name} {name}: want {reference!r}\n{'':>{len(path.name) + 4}}got  {hypothesis!r}")
    runner.stdin.close()
    runner.wait()
    tess.close()

    print(f"{len(samples)} lines in {args.out}; Tesseract {tess.version}")
    print(f"{'engine':<10} {'exact':>7} {'CER':>7} {'spaces':>7} {'median ms':>10}")
    summary = {}
    for name, t in totals.items():
        exact = t["exact"] / max(len(samples), 1)
        cer = t["edits"] / max(chars, 1)
        print(f"{name:<10} {exact:>7.3f} {cer:>7.4f} {t['spaces']:>7} {statistics.median(t['ms']):>10.1f}")
        summary[name] = {"exact_line_rate": exact, "cer": cer, "space_only_faults": t["spaces"],
                         "median_ms": statistics.median(t["ms"])}
    (Path(args.out) / "summary.json").write_text(json.dumps(summary, indent=1))


if __name__ == "__main__":
    main()
