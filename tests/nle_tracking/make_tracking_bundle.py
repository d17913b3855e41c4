#!/usr/bin/env python3
"""Writes a small tracking model bundle in the published format: a zip
holding TFLite flatbuffers, as the .task files are.

Usage: make_tracking_bundle.py <output> <weight bytes per model>
"""
import struct
import sys
import zipfile


def tflite(weight_bytes):
    """A minimal TFLite flatbuffer: the root table offset, the "TFL3" file
    identifier, a vtable and the model table (schema version 3), then the
    weights as trailing data."""
    # vtable size, table size, field 0 (version) at +4, field 1 absent.
    vtable = struct.pack("<HHHH", 8, 8, 4, 0)
    table_at = 8 + len(vtable)
    table = struct.pack("<iI", table_at - 8, 3)  # back to the vtable, version 3
    weights = (bytes(range(256)) * (weight_bytes // 256 + 1))[:weight_bytes]
    return struct.pack("<I", table_at) + b"TFL3" + vtable + table + weights


output, weights = sys.argv[1], int(sys.argv[2])
with zipfile.ZipFile(output, "w", zipfile.ZIP_STORED) as bundle:
    bundle.writestr("face_detector.tflite", tflite(weights // 3))
    bundle.writestr("face_landmarks_detector.tflite", tflite(weights - weights // 3))
