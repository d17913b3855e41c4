#!/usr/bin/env python3
"""Turns an export plan into an FFmpeg run's arguments for the benches.

  plan_args.py PLAN GRAPH ARGS [LABEL]

Writes the plan's filter graph to GRAPH and, to ARGS, the inputs, the
script option and the maps, NUL-separated for bash's `mapfile -d ''`.
Without LABEL the run maps the plan's video and audio outputs; with it,
the graph keeps only the statements LABEL is made from and maps LABEL, so
a part of a plan can be timed by itself.
"""
import json
import re
import sys


def statements(graph):
    """The graph's statements, split on the semicolons outside quotes."""
    out, current, quoted = [], "", False
    for ch in graph:
        if ch == "'":
            quoted = not quoted
        if ch == ";" and not quoted:
            out.append(current)
            current = ""
        else:
            current += ch
    out.append(current)
    return out


def labels(text, outputs):
    text = text.strip()
    m = re.search(r"((\[[^\]]+\])+)$", text) if outputs else re.match(r"((\[[^\]]+\])+)", text)
    return re.findall(r"\[([^\]]+)\]", m.group(1)) if m else []


def part_of(graph, label):
    parts = statements(graph)
    producer = {out: i for i, s in enumerate(parts) for out in labels(s, True)}
    needed, todo = set(), [label]
    while todo:
        wanted = todo.pop()
        if wanted in producer and producer[wanted] not in needed:
            needed.add(producer[wanted])
            todo.extend(labels(parts[producer[wanted]], False))
    return ";".join(parts[i] for i in sorted(needed))


def main(argv):
    plan_path, graph_path, args_path = argv[1:4]
    label = argv[4] if len(argv) > 4 else None
    plan = json.load(open(plan_path))
    graph = part_of(plan["filterGraph"], label) if label else plan["filterGraph"]
    open(graph_path, "w").write(graph)
    args = plan["inputArgs"] + ["-filter_complex_script", graph_path]
    if label:
        args += ["-map", "[" + label + "]"]
    else:
        args += ["-map", "[" + plan["videoLabel"] + "]"]
        if plan["audioLabel"]:
            args += ["-map", "[" + plan["audioLabel"] + "]"]
    open(args_path, "w").write("\0".join(args))


if __name__ == "__main__":
    main(sys.argv)
