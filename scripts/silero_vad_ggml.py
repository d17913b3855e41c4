#!/usr/bin/env python3
"""Writes the Silero voice-activity detector in the ggml file layout that the
whisper.cpp build of the speech worker loads ("ggml-silero-v6.2.0.bin").

  silero_vad_ggml.py MODEL.onnx OUT

MODEL.onnx is the 16 kHz Silero VAD export (silero_vad_16k_op15.onnx). Its
initializers are the network's own weights under PyTorch's names and layouts
(convolutions [out, in, kernel], LSTM gates in i, f, g, o order), which is
what the loader expects once the dimensions are reversed into ggml order and
the names carry the "_model." prefix. Every tensor is checked against the
table below before anything is written, so an export of another shape is
refused instead of becoming a file the loader takes apart wrongly.

The same table and writer also make the generated stand-in detector of the
tests (tools/make-test-models), so both files share one layout.
"""

import os
import struct
import sys

GGML_MAGIC = 0x67676D6C
GGML_F32 = 0
GGML_F16 = 1

KIND = b"silero-16k"
VERSION = (6, 2, 0)
WINDOW = 512
CONTEXT = 64
KERNEL = 3
ENC_IN = [129, 128, 64, 64]
ENC_OUT = [128, 64, 64, 128]
LSTM = (128, 128)       # input, hidden
FINAL = (128, 1)        # final convolution in, out


def layout():
    """(ggml name, ggml shape with ne0 first, ggml type), in file order."""
    rows = []
    for i in range(len(ENC_IN)):
        p = "_model.encoder.%d.reparam_conv." % i
        rows.append((p + "weight", [KERNEL, ENC_IN[i], ENC_OUT[i]], GGML_F16))
        rows.append((p + "bias", [ENC_OUT[i]], GGML_F32))
    gates = 4 * LSTM[1]
    rows += [
        ("_model.decoder.rnn.weight_ih", [LSTM[0], gates], GGML_F32),
        ("_model.decoder.rnn.weight_hh", [LSTM[1], gates], GGML_F32),
        ("_model.decoder.rnn.bias_ih", [gates], GGML_F32),
        ("_model.decoder.rnn.bias_hh", [gates], GGML_F32),
        ("_model.decoder.decoder.2.weight", [FINAL[0], FINAL[1]], GGML_F16),
        ("_model.decoder.decoder.2.bias", [FINAL[1]], GGML_F32),
        ("_model.stft.forward_basis_buffer", [256, 1, 258], GGML_F16),
    ]
    return rows


def element_count(shape):
    n = 1
    for d in shape:
        n *= d
    return n


def byte_size(shape, ttype):
    return element_count(shape) * (2 if ttype == GGML_F16 else 4)


def write_model(path, data_of):
    """data_of(name) -> the tensor's bytes in ggml order, or None for zeros.
    Written to a temporary file first, then renamed over `path`."""
    tmp = path + ".partial"
    with open(tmp, "wb") as f:
        def i32(*values):
            f.write(struct.pack("<%di" % len(values), *values))
        i32(GGML_MAGIC, len(KIND))
        f.write(KIND)
        i32(*VERSION)
        i32(WINDOW, CONTEXT, len(ENC_IN))
        for i in range(len(ENC_IN)):
            i32(ENC_IN[i], ENC_OUT[i], KERNEL)
        i32(*LSTM)
        i32(*FINAL)
        for name, shape, ttype in layout():
            data = data_of(name)
            size = byte_size(shape, ttype)
            if data is None:
                data = bytes(size)
            if len(data) != size:
                raise ValueError("%s: %d bytes, expected %d" % (name, len(data), size))
            encoded = name.encode("ascii")
            i32(len(shape), len(encoded), ttype)
            i32(*shape)
            f.write(encoded)
            f.write(data)
    os.replace(tmp, path)


def onnx_tensors(model_path):
    """The export's initializers that the table names, as ggml-ordered bytes."""
    import numpy as np
    import onnx
    from onnx import numpy_helper

    model = onnx.load(model_path)
    found = {t.name: numpy_helper.to_array(t) for t in model.graph.initializer}
    out = {}
    for name, shape, ttype in layout():
        source = name[1:]  # the export names them "model.…"
        if source not in found:
            raise ValueError("the model has no tensor %s" % source)
        array = found[source]
        if array.dtype != np.float32:
            raise ValueError("%s: type %s, expected float32" % (source, array.dtype))
        # ggml lists dimensions innermost first; dimensions of one are free.
        want = [d for d in reversed(shape) if d != 1]
        if [d for d in array.shape if d != 1] != want:
            raise ValueError("%s: shape %s, expected %s" % (source, list(array.shape), list(reversed(shape))))
        kind = np.float16 if ttype == GGML_F16 else np.float32
        out[name] = np.ascontiguousarray(array).astype("<" + np.dtype(kind).str[1:]).tobytes()
    return out


def main(argv):
    if len(argv) != 2:
        sys.stderr.write(__doc__)
        return 2
    try:
        tensors = onnx_tensors(argv[0])
        write_model(argv[1], tensors.get)
    except (OSError, ValueError) as e:
        sys.stderr.write("silero_vad_ggml: %s\n" % e)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
