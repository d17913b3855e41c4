#!/usr/bin/env python3
"""Speech worker overhead against whisper.cpp's own whisper-cli.

Both programs are built from the same whisper.cpp tree and link the same
libraries; both load the same generated model with the real "tiny" model's
dimensions, run the same constant-speech voice-activity model over the same
60 s of espeak-ng speech, and decode with the same settings (beam search 5,
flash attention, token timestamps, no context, full JSON output). Each run
starts a fresh process; runs alternate so drift hits both alike. The figure is
the worker's median wall time over whisper-cli's, minus one.

  bench/speech/run_bench.py [--build-dir DIR] [--runs N] [--threads N] [--seconds S]

The script builds the worker and whisper-cli in the build folder itself.
Exits 1 when the overhead is above --limit percent (default 5).
"""

import argparse
import json
import os
import resource
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE = os.path.dirname(os.path.dirname(HERE))
GENERATOR = os.path.join(SOURCE, "tools", "make-test-models", "make_test_models.py")
# Segments of about 28 s, as real speech gives, so whisper moves through the
# audio in full windows.
SCRIPT = "ts:20,text: hello,text: world,text: the,text: speech,text: test,ts:1400,eot"
SENTENCE = ("The quick brown fox jumps over the lazy dog. Speech recognition turns "
            "spoken words into text with timestamps for every token.")


def run(argv, **kw):
    return subprocess.run(argv, check=True, **kw)


def prepare(build, work, seconds):
    rt = os.path.join(work, "runtime")
    os.makedirs(rt)
    for name in os.listdir(build):
        if (name in ("vexlo-whisper-worker", "whisper-cli") or name.startswith("libwhisper.so")
                or name.startswith("libggml") or name.startswith("libvexlo_speech_ext.so")):
            shutil.copy2(os.path.join(build, name), rt, follow_symlinks=False)
    vad = os.path.join(rt, "ggml-silero-v6.2.0.bin")
    run([sys.executable, GENERATOR, "vad", vad, "--speech", "always"])
    model = os.path.join(work, "ggml-tiny-dims.bin")
    run([sys.executable, GENERATOR, "whisper", model, "--dims", "tiny", "--script", SCRIPT])
    raw = os.path.join(work, "raw.wav")
    wav = os.path.join(work, "speech.wav")
    run(["espeak-ng", "-w", raw, SENTENCE])
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-stream_loop", "-1", "-i", raw,
         "-t", str(seconds), "-ar", "16000", "-ac", "1", "-c:a", "pcm_s16le", "-map_metadata", "-1",
         "-fflags", "+bitexact", wav])
    return rt, model, wav, vad


def timed(argv, data):
    """(wall seconds, CPU seconds, stdout) of one process run to its end."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    start = time.perf_counter()
    proc = subprocess.run(argv, input=data, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL,
                          check=False)
    wall = time.perf_counter() - start
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if proc.returncode != 0:
        raise SystemExit("%s failed with %d" % (argv[0], proc.returncode))
    cpu = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
    return wall, cpu, proc.stdout


def time_worker(rt, model, wav, threads):
    requests = [
        {"protocolVersion": 1, "id": "i", "command": "initialize", "backend": "cpu",
         "threads": threads, "modelPath": model},
        {"protocolVersion": 1, "id": "r", "command": "recognize", "language": "en",
         "prompt": "", "wavPath": wav},
    ]
    data = "".join(json.dumps(r) + "\n" for r in requests).encode()
    wall, cpu, out = timed([os.path.join(rt, "vexlo-whisper-worker")], data)
    last = json.loads(out.decode().splitlines()[-1])
    if last.get("type") != "result":
        raise SystemExit("worker failed: %r" % last)
    return wall, cpu, last["result"]


def time_cli(rt, model, wav, vad, threads, work):
    argv = [os.path.join(rt, "whisper-cli"), "-m", model, "-f", wav, "-l", "en", "-t", str(threads),
            "-fa", "--vad", "-vm", vad, "-ojf", "-of", os.path.join(work, "cli"), "-np"]
    wall, cpu, _ = timed(argv, b"")
    return wall, cpu


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--build-dir", default=os.environ.get("VEXLO_BUILD_DIR", os.path.join(SOURCE, "build")))
    ap.add_argument("--runs", type=int, default=3)
    ap.add_argument("--threads", type=int, default=4)
    ap.add_argument("--seconds", type=float, default=60.0)
    ap.add_argument("--limit", type=float, default=5.0)
    args = ap.parse_args()

    run(["cmake", "--build", args.build_dir, "--target", "vexlo-whisper-worker",
         "vexlo_whisper_cli", "--", "-j4"], stdout=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="vexlo-speech-bench.")
    try:
        rt, model, wav, vad = prepare(args.build_dir, work, args.seconds)
        # One untimed run of each warms the page cache for model and audio.
        _, _, result = time_worker(rt, model, wav, args.threads)
        time_cli(rt, model, wav, vad, args.threads, work)
        worker_runs, cli_runs = [], []
        for i in range(args.runs):
            pair = [lambda: worker_runs.append(time_worker(rt, model, wav, args.threads)[:2]),
                    lambda: cli_runs.append(time_cli(rt, model, wav, vad, args.threads, work))]
            for step in (pair if i % 2 == 0 else reversed(pair)):
                step()
        w = statistics.median(r[0] for r in worker_runs)
        c = statistics.median(r[0] for r in cli_runs)
        wc = statistics.median(r[1] for r in worker_runs)
        cc = statistics.median(r[1] for r in cli_runs)
        overhead = (w / c - 1.0) * 100.0
        print("audio %.0f s, %d threads, %d runs each, load average %.1f" % (
            args.seconds, args.threads, args.runs, os.getloadavg()[0]))
        print("speech segments %s, %d text segments" % (
            json.dumps(result["result"]["speechSegments"]), len(result["transcription"])))
        for name, runs, wall, cpu in (("worker", worker_runs, w, wc), ("whisper-cli", cli_runs, c, cc)):
            print("%-11s wall median %7.3f s  cpu median %7.3f s  (wall %s)" % (
                name, wall, cpu, ", ".join("%.2f" % r[0] for r in runs)))
        print("worker overhead %+.2f %% of wall time, %+.2f %% of CPU time (limit %.1f %%)" % (
            overhead, (wc / cc - 1.0) * 100.0, args.limit))
        return 0 if overhead <= args.limit else 1
    finally:
        shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
