#!/usr/bin/env python3
"""Gives a TFLite image model without metadata the metadata the vision
tasks' loaders insist on, leaving its graph and weights as they are.

  tflite_metadata.py segmenter IN OUT [--name NAME]

The vision package's task runners refuse a float model whose input tensor
carries no normalization ("requires specifying NormalizationOptions
metadata"). The segmentation networks that the registries ship inside the
older solution packages are exactly such files: the same networks, read by
their own graphs, which normalize by hand. This writes OUT as IN with one
more buffer, a "TFLITE_METADATA" entry naming it, and in it a ModelMetadata
("M001") of one subgraph: the input an RGB picture scaled to [0, 1]
(mean 0, std 255), the output a grayscale mask.

The file is laid out so nothing of IN is rewritten: a new root Model table
at the front copies the old table's fields, its offsets pointing into IN's
bytes placed unchanged after it (a FlatBuffer's offsets are relative, so a
block moved whole by a multiple of 16 stays valid); only the buffer and
metadata vectors are new, listing the old entries and then the added one.
"""

import argparse
import struct
import sys

# Field indices of the TFLite schema's Model table.
MODEL_VERSION, MODEL_BUFFERS, MODEL_METADATA = 0, 4, 6
MODEL_FIELDS = 8


def u32(b, at):
    return struct.unpack_from("<I", b, at)[0]


def table_fields(b, table):
    """The positions of a table's present fields, by index."""
    vtable = table - struct.unpack_from("<i", b, table)[0]
    vsize = struct.unpack_from("<H", b, vtable)[0]
    out = {}
    for i in range((vsize - 4) // 2):
        off = struct.unpack_from("<H", b, vtable + 4 + 2 * i)[0]
        if off:
            out[i] = table + off
    return out


def deref(b, at):
    return at + u32(b, at)


def vector_items(b, field_at):
    """The targets of a vector of tables referred to at field_at."""
    vec = deref(b, field_at)
    return [deref(b, vec + 4 + 4 * k) for k in range(u32(b, vec))]


class Writer:
    """Writes FlatBuffer objects front to back: a parent first, each child
    after it, every offset patched once its target is placed."""

    def __init__(self, start=0):
        self.buf = bytearray()
        self.start = start  # where buf sits in the final file

    def pos(self):
        return self.start + len(self.buf)

    def align(self, n):
        while self.pos() % n:
            self.buf.append(0)

    def patch(self, field_pos, target):
        struct.pack_into("<I", self.buf, field_pos - self.start, target - field_pos)

    def table(self, fields):
        """fields: index -> ('u8'|'u32', value) or ('ref', callable placing the
        child and returning its position). Returns the table's position."""
        count = max(fields) + 1 if fields else 0
        self.align(4)
        vtable = self.pos()
        table = vtable + 4 + 2 * count
        table += (-table) % 4
        layout, size = {}, 4
        for i in sorted(fields):
            layout[i] = size
            size += 4
        self.buf += struct.pack("<HH", 4 + 2 * count, size)
        self.buf += b"".join(struct.pack("<H", layout.get(i, 0)) for i in range(count))
        self.align(4)
        assert self.pos() == table
        self.buf += struct.pack("<i", table - vtable)
        refs = []
        for i in sorted(fields):
            kind, value = fields[i]
            if kind == "ref":
                refs.append((table + layout[i], value))
                self.buf += b"\0\0\0\0"
            else:
                self.buf += struct.pack("<I", value)
        for field_pos, place in refs:
            self.patch(field_pos, place())
        return table

    def string(self, text):
        self.align(4)
        at = self.pos()
        data = text.encode()
        self.buf += struct.pack("<I", len(data)) + data + b"\0"
        return at

    def floats(self, values):
        self.align(4)
        at = self.pos()
        self.buf += struct.pack("<I", len(values)) + b"".join(struct.pack("<f", v) for v in values)
        return at

    def bytes_vector(self, data, align=16):
        # The length sits just before the data, which gets the alignment.
        while (self.pos() + 4) % align:
            self.buf.append(0)
        at = self.pos()
        self.buf += struct.pack("<I", len(data)) + data
        return at

    def refs(self, places):
        """A vector of offsets to objects placed after it (callables), or to
        positions already known (ints, which must lie after the vector)."""
        self.align(4)
        at = self.pos()
        self.buf += struct.pack("<I", len(places)) + b"\0" * (4 * len(places))
        for k, place in enumerate(places):
            self.patch(at + 4 + 4 * k, place() if callable(place) else place)
        return at


def segmenter_metadata(name):
    w = Writer()
    w.buf += b"\0\0\0\0M001"

    def image(color_space):
        return lambda: w.table({0: ("u8", color_space)})

    def content(color_space):
        # content_properties_type 2: ImageProperties.
        return lambda: w.table({0: ("u8", 2), 1: ("ref", image(color_space))})

    def normalization():
        options = lambda: w.table({0: ("ref", lambda: w.floats([0.0])), 1: ("ref", lambda: w.floats([255.0]))})
        # options_type 1: NormalizationOptions.
        unit = lambda: w.table({0: ("u8", 1), 1: ("ref", options)})
        return w.refs([unit])

    def stats():
        return w.table({0: ("ref", lambda: w.floats([1.0])), 1: ("ref", lambda: w.floats([0.0]))})

    def tensor(tensor_name, color_space, with_units):
        fields = {0: ("ref", lambda: w.string(tensor_name)), 3: ("ref", content(color_space))}
        if with_units:
            fields[4] = ("ref", normalization)
            fields[5] = ("ref", stats)
        return lambda: w.table(fields)

    subgraph = lambda: w.table({
        0: ("ref", lambda: w.string(name)),
        2: ("ref", lambda: w.refs([tensor("image", 1, True)])),  # RGB
        3: ("ref", lambda: w.refs([tensor("segmentation_mask", 2, False)])),  # grayscale
    })
    root = w.table({
        0: ("ref", lambda: w.string(name)),
        3: ("ref", lambda: w.refs([subgraph])),
        7: ("ref", lambda: w.string("1.0.0")),
    })
    struct.pack_into("<I", w.buf, 0, root)
    return bytes(w.buf)


def with_metadata(model, metadata):
    if model[4:8] != b"TFL3":
        sys.exit("not a TFLite model")
    old_root = u32(model, 0)
    old = table_fields(model, old_root)
    old_buffers = vector_items(model, old[MODEL_BUFFERS]) if MODEL_BUFFERS in old else []
    old_meta = vector_items(model, old[MODEL_METADATA]) if MODEL_METADATA in old else []
    for entry in old_meta:
        f = table_fields(model, entry)
        text = deref(model, f[0])
        if model[text + 4:text + 4 + u32(model, text)] == b"TFLITE_METADATA":
            sys.exit("the model already has metadata")

    def build(shift):
        w = Writer()
        w.buf += b"\0\0\0\0TFL3"
        moved = lambda at: shift + at
        fields = {}
        for i in range(MODEL_FIELDS):
            if i == MODEL_VERSION and i in old:
                fields[i] = ("u32", u32(model, old[i]))
            elif i == MODEL_BUFFERS:
                added = lambda: w.table({0: ("ref", lambda: w.bytes_vector(metadata))})
                fields[i] = ("ref", lambda: w.refs([moved(b) for b in old_buffers] + [added]))
            elif i == MODEL_METADATA:
                entry = lambda: w.table({0: ("ref", lambda: w.string("TFLITE_METADATA")), 1: ("u32", len(old_buffers))})
                fields[i] = ("ref", lambda: w.refs([moved(m) for m in old_meta] + [entry]))
            elif i in old:
                target = moved(deref(model, old[i]))
                fields[i] = ("ref", lambda target=target: target)
        root = w.table(fields)
        struct.pack_into("<I", w.buf, 0, root)
        return w

    # The added buffer is the last, so the old tensors' buffer indices hold.
    # A first pass with a far shift measures the head.
    first = build(1 << 20)
    shift = (len(first.buf) + 15) // 16 * 16
    w = build(shift)
    assert len(w.buf) <= shift
    head = bytes(w.buf) + b"\0" * (shift - len(w.buf))
    return head + model


def main(argv):
    ap = argparse.ArgumentParser()
    sub = ap.add_subparsers(dest="kind", required=True)
    sp = sub.add_parser("segmenter")
    sp.add_argument("input")
    sp.add_argument("output")
    sp.add_argument("--name", default="Selfie segmentation")
    args = ap.parse_args(argv)
    with open(args.input, "rb") as f:
        model = f.read()
    out = with_metadata(model, segmenter_metadata(args.name))
    with open(args.output, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main(sys.argv[1:])
