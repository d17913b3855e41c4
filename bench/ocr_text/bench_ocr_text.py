#!/usr/bin/env python3
"""The OCR benchmark's images through the whole text pipeline.

    bench/ocr_text/bench_ocr_text.py [--build DIR] [--out DIR] [--count N] [--seed S] [--details]

Generates the same image set as bench/ocr/bench_ocr.py (same generator, same
seed) and reads every image with vexlo-ocr-text-bench-runner, which reports
three readings of it:

  engine     the engine's single reading, blocks joined into lines as
             bench_ocr.py does (the engine-alone figure of that benchmark)
  assembled  the same reading through the program's text assembly
  pipeline   what the user gets: preprocessing variants, candidate merging,
             word corrections, assembly and alphabet correction

Character error rate = edit distance / reference length, summed over all
images, on NFKC text with runs of white space made one space.
"""

import argparse
import importlib.util
import json
import os
import statistics
import subprocess
import sys
from pathlib import Path

ROOT = Path(__file__).resolve().parents[2]


def load_engine_bench():
    spec = importlib.util.spec_from_file_location("bench_ocr", ROOT / "bench" / "ocr" / "bench_ocr.py")
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--build", default=os.environ.get("VEXLO_BUILD_DIR", str(ROOT / "build")))
    parser.add_argument("--out", default="/tmp/vexlo-ocr-text-bench")
    parser.add_argument("--count", type=int, default=60)
    parser.add_argument("--seed", type=int, default=20261216)
    parser.add_argument("--details", action="store_true", help="print every image whose readings differ")
    args = parser.parse_args()

    bench = load_engine_bench()
    build = Path(args.build)
    runner_path = build / "vexlo-ocr-text-bench-runner"
    if not runner_path.exists():
        sys.exit(f"{runner_path} is missing: build the target vexlo-ocr-text-bench-runner")
    samples = bench.generate(Path(args.out), args.count, args.seed)

    runner = subprocess.Popen([str(runner_path), "--models", str(build / "models")], stdin=subprocess.PIPE,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    load = json.loads(runner.stdout.readline())
    names = ("engine", "assembled", "pipeline")
    totals = {n: {"edits": 0, "by_layout": {}} for n in names}
    chars = 0
    runs, engine_ms, pipeline_ms = [], [], []
    for path, truth, layout in samples:
        reference = bench.normalise(" ".join(truth))
        runner.stdin.write(f"{path}\n")
        runner.stdin.flush()
        reply = json.loads(runner.stdout.readline())
        if "error" in reply:
            sys.exit(f"{path}: {reply['error']}")
        texts = {"engine": " ".join(bench.assemble_lines(reply["engine_blocks"])),
                 "assembled": reply["assembled_text"], "pipeline": reply["pipeline_text"]}
        chars += len(reference)
        runs.append(reply["runs"])
        engine_ms.append(reply["engine_ms"])
        pipeline_ms.append(reply["pipeline_ms"])
        edits = {}
        for n in names:
            edits[n] = bench.edit_distance(bench.normalise(texts[n]), reference)
            totals[n]["edits"] += edits[n]
            per = totals[n]["by_layout"].setdefault(layout, [0, 0])
            per[0] += edits[n]
            per[1] += len(reference)
        if args.details and len(set(edits.values())) > 1:
            print(f"  {path.name} ({reply['runs']} runs): want {reference!r}")
            for n in names:
                print(f"    {n:<9} {edits[n]:>3} {bench.normalise(texts[n])!r}")
    runner.stdin.close()
    runner.wait()

    print(f"{len(samples)} images in {args.out}; engine load {load['load_ms']:.0f} ms; "
          f"engine runs per image: median {statistics.median(runs)}, max {max(runs)}")
    print(f"median ms: engine {statistics.median(engine_ms):.1f}, pipeline {statistics.median(pipeline_ms):.1f}")
    print(f"{'reading':<10} {'CER':>7}   CER by layout")
    summary = {}
    for n in names:
        cer = totals[n]["edits"] / max(chars, 1)
        by = " ".join(f"{k}={v[0] / max(v[1], 1):.3f}" for k, v in sorted(totals[n]["by_layout"].items()))
        print(f"{n:<10} {cer:>7.4f}   {by}")
        summary[n] = {"cer": cer}
    summary["runs_max"] = max(runs)
    (Path(args.out) / "summary.json").write_text(json.dumps(summary, indent=1))


if __name__ == "__main__":
    main()
