#!/usr/bin/env python3
"""tools/make-test-models/tflite_metadata.py on the registry's selfie
segmentation network and on files it must refuse. The written model is read
back with a FlatBuffer reader of its own here: IN's bytes unchanged at the
end, a root Model table whose subgraphs and operator codes are IN's, every
old buffer kept at its index and one more, named by a "TFLITE_METADATA"
entry, holding a ModelMetadata ("M001") whose input is an RGB picture
normalized by mean 0 and std 255.

  tflite_metadata_test.py REGISTRY_MODEL
"""
import os
import struct
import subprocess
import sys
import tempfile

TOOL = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tools", "make-test-models",
                    "tflite_metadata.py")


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def field(b, table, index):
    """The position of a table's field, or None when absent."""
    vtable = table - struct.unpack_from("<i", b, table)[0]
    if 4 + 2 * index >= struct.unpack_from("<H", b, vtable)[0]:
        return None
    off = struct.unpack_from("<H", b, vtable + 4 + 2 * index)[0]
    return table + off if off else None


def ref(b, table, index):
    at = field(b, table, index)
    return None if at is None else at + u32(b, at)


def items(b, vector):
    return [vector + 4 + 4 * k + u32(b, vector + 4 + 4 * k) for k in range(u32(b, vector))]


def text(b, at):
    return b[at + 4:at + 4 + u32(b, at)].decode()


def floats(b, at):
    return list(struct.unpack_from("<%df" % u32(b, at), b, at + 4))


def check_model(model, out):
    failures = []
    expect = lambda ok, what: ok or failures.append(what)
    expect(out.endswith(model), "the input's bytes are not kept whole at the end")
    expect(out[4:8] == b"TFL3", "no TFLite identifier")
    shift = len(out) - len(model)
    expect(shift % 16 == 0, "the input's bytes moved by %d, not a multiple of 16" % shift)
    old_root, root = u32(model, 0), u32(out, 0)
    for index in (1, 2):  # operator codes, subgraphs
        expect(ref(out, root, index) == shift + ref(model, old_root, index), "Model field %d not the input's" % index)
    old_buffers = items(model, ref(model, old_root, 4))
    buffers = items(out, ref(out, root, 4))
    expect(len(buffers) == len(old_buffers) + 1, "not one buffer more")
    expect(buffers[:-1] == [shift + b for b in old_buffers], "an old buffer changed its place or index")
    entries = items(out, ref(out, root, 6))
    named = [e for e in entries if text(out, ref(out, e, 0)) == "TFLITE_METADATA"]
    expect(len(named) == 1, "not one TFLITE_METADATA entry")
    if failures or not named:
        return failures
    expect(u32(out, field(out, named[0], 1)) == len(buffers) - 1, "the entry names another buffer")
    data = ref(out, buffers[-1], 0)
    meta = out[data + 4:data + 4 + u32(out, data)]
    expect(meta[4:8] == b"M001", "the metadata has no M001 identifier")
    m_root = u32(meta, 0)
    expect(text(meta, ref(meta, m_root, 7)) == "1.0.0", "min_parser_version is not 1.0.0")
    subgraphs = items(meta, ref(meta, m_root, 3))
    expect(len(subgraphs) == 1, "not one subgraph")
    inputs = items(meta, ref(meta, subgraphs[0], 2))
    outputs = items(meta, ref(meta, subgraphs[0], 3))
    expect(len(inputs) == 1 and len(outputs) == 1, "not one input and one output")
    content = ref(meta, inputs[0], 3)
    expect(meta[field(meta, content, 0)] == 2, "the input's content is not an image")
    expect(meta[field(meta, ref(meta, content, 1), 0)] == 1, "the input is not RGB")
    unit = items(meta, ref(meta, inputs[0], 4))[0]
    expect(meta[field(meta, unit, 0)] == 1, "the input's unit is not a normalization")
    options = ref(meta, unit, 1)
    expect(floats(meta, ref(meta, options, 0)) == [0.0], "mean is not 0")
    expect(floats(meta, ref(meta, options, 1)) == [255.0], "std is not 255")
    return failures


def run_tool(src, dst):
    return subprocess.run([sys.executable, TOOL, "segmenter", src, dst], capture_output=True, text=True)


def main():
    registry = sys.argv[1]
    with open(registry, "rb") as f:
        model = f.read()
    failed = 0
    with tempfile.TemporaryDirectory() as work:
        once = os.path.join(work, "once.tflite")
        # name, input file's bytes, whether the tool must refuse, the refusal's text
        cases = [
            ("the registry's network", model, False, ""),
            ("a file that is not a TFLite model", b"\0" * 64, True, "not a TFLite model"),
            ("a model that has metadata already", None, True, "the model already has metadata"),
        ]
        for name, data, refused, says in cases:
            src = os.path.join(work, "in.tflite")
            if data is None:
                src = once  # the first case's output
            else:
                with open(src, "wb") as f:
                    f.write(data)
            dst = once if not refused else os.path.join(work, "refused.tflite")
            result = run_tool(src, dst)
            problems = []
            if refused:
                if result.returncode == 0 or says not in result.stderr:
                    problems.append("not refused with %r: %s" % (says, result.stderr.strip()))
                if os.path.exists(dst):
                    problems.append("a refused model was written")
            elif result.returncode != 0:
                problems.append("refused: " + result.stderr.strip())
            else:
                with open(dst, "rb") as f:
                    problems += check_model(model, f.read())
            print(("ok   " if not problems else "FAIL ") + name)
            for p in problems:
                print("     " + p)
            failed += bool(problems)
    print("%d passed, %d failed" % (len(cases) - failed, failed))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
