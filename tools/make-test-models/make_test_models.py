#!/usr/bin/env python3
"""Writes small speech models in the real ggml file formats that whisper.cpp
loads, so tests and benchmarks run the library's own loading and inference
code without any downloaded weights.

  make_test_models.py whisper OUT [--dims test|tiny] [--script SCRIPT]
  make_test_models.py vad OUT --speech always|never
  make_test_models.py runtime FROM OUT --speech always|never

Whisper model. Header, hyper-parameters, a real mel filter bank, a
multilingual vocabulary (51,865 ids: 256 byte tokens, a few words, fillers,
then the special, language and timestamp ids whisper.cpp adds itself) and every
tensor with the shape whisper.cpp expects. Every block weight is zero, so the
residual stream of the decoder is its token embedding plus its position
embedding. The position embedding puts one large spike per decoder position,
and the (tied) token embedding reads that spike back as a logit: the decoder
emits a fixed sequence of tokens, position by position, whatever the audio.
The encoder still does its full amount of work, so timing is realistic.

SCRIPT lists what the decoder emits after the task prompt, comma separated:
  ts:N      timestamp token N (N x 20 ms from the window start)
  text:W    the word W (must be one of WORDS below)
  byte:HH   the single-byte token HH (hex), e.g. byte:d0 then byte:bf = "п"
  eot       end of text
Default: ts:20,text: hello,byte:d0,byte:bf,ts:150,eot

VAD model. The Silero VAD layout whisper.cpp reads (window 512, context 64,
four encoder convolutions, LSTM 128, final 1x1 convolution). All weights are
zero and the final bias is +12 ("always": probability ~1) or -12 ("never":
probability ~0), so the detector's answer is constant.

Runtime. A copy of the assembled speech runtime folder FROM (its files as
real files) in OUT, with that constant detector in place of the shipped one
and the manifest's length and SHA-256 of it brought up to date, for tests
that need every stretch of their audio, or none, taken as speech.
"""

import argparse
import hashlib
import json
import math
import os
import shutil
import struct
import sys

GGML_MAGIC = 0x67676D6C
GGML_F32 = 0
GGML_F16 = 1

N_VOCAB = 51865          # multilingual layout
N_FILE_VOCAB = 50257     # ids stored in the file; whisper.cpp names the rest
TOKEN_EOT = 50257
TOKEN_SOT = 50258
TOKEN_BEG = 50364
LANG_EN = TOKEN_SOT + 1

WORDS = [" hello", " world", " the", " speech", " test", " привет", " мир"]

DIMS = {
    # Small enough to generate and load in well under a second.
    "test": dict(n_audio_ctx=1500, n_audio_state=64, n_audio_head=2, n_audio_layer=1,
                 n_text_ctx=64, n_text_state=64, n_text_head=2, n_text_layer=1, n_mels=80),
    # The real "tiny" model's dimensions: the same amount of arithmetic.
    "tiny": dict(n_audio_ctx=1500, n_audio_state=384, n_audio_head=6, n_audio_layer=4,
                 n_text_ctx=448, n_text_state=384, n_text_head=6, n_text_layer=4, n_mels=80),
}

DEFAULT_SCRIPT = "ts:20,text: hello,byte:d0,byte:bf,ts:150,eot"
LOGIT = 24.0     # the scripted token's logit; every other token sits near 0
SPIKE = 256.0    # position spike, dwarfs the token part before normalisation


def vocabulary():
    tokens = [bytes([b]) for b in range(256)]
    tokens += [w.encode("utf-8") for w in WORDS]
    n = len(tokens)
    tokens += [("<|filler%d|>" % i).encode("ascii") for i in range(n, N_FILE_VOCAB)]
    return tokens


def token_id(tokens, item):
    kind, _, value = item.partition(":")
    if kind == "ts":
        return TOKEN_BEG + int(value)
    if kind == "eot":
        return TOKEN_EOT
    if kind == "byte":
        return int(value, 16)
    if kind == "text":
        return tokens.index(value.encode("utf-8"))
    raise SystemExit("unknown script item: %r" % item)


def mel_filters(n_mels, n_fft=201, sample_rate=16000):
    """Slaney-style triangular mel filter bank, as whisper's own."""
    def hz_to_mel(f):
        f_sp = 200.0 / 3
        mel = f / f_sp
        min_log_hz = 1000.0
        if f >= min_log_hz:
            mel = min_log_hz / f_sp + math.log(f / min_log_hz) / (math.log(6.4) / 27.0)
        return mel

    def mel_to_hz(m):
        f_sp = 200.0 / 3
        min_log_mel = 1000.0 / f_sp
        if m >= min_log_mel:
            return 1000.0 * math.exp((math.log(6.4) / 27.0) * (m - min_log_mel))
        return f_sp * m

    fft_freqs = [i * sample_rate / 2 / (n_fft - 1) for i in range(n_fft)]
    lo, hi = hz_to_mel(0.0), hz_to_mel(sample_rate / 2)
    pts = [mel_to_hz(lo + (hi - lo) * i / (n_mels + 1)) for i in range(n_mels + 2)]
    out = []
    for m in range(n_mels):
        left, centre, right = pts[m], pts[m + 1], pts[m + 2]
        norm = 2.0 / (right - left)
        for f in fft_freqs:
            up = (f - left) / (centre - left)
            down = (right - f) / (right - centre)
            out.append(max(0.0, min(up, down)) * norm)
    return out


class Writer:
    def __init__(self, f):
        self.f = f

    def i32(self, *values):
        self.f.write(struct.pack("<%di" % len(values), *values))

    def tensor(self, name, shape, ttype, data=None):
        """shape in ggml order (ne0 first). data: bytes, or None for zeros."""
        count = 1
        for n in shape:
            count *= n
        size = count * (2 if ttype == GGML_F16 else 4)
        encoded = name.encode("ascii")
        self.i32(len(shape), len(encoded), ttype)
        self.i32(*shape)
        self.f.write(encoded)
        if data is None:
            chunk = bytes(min(size, 1 << 20))
            left = size
            while left:
                n = min(left, len(chunk))
                self.f.write(chunk[:n])
                left -= n
        else:
            assert len(data) == size, (name, len(data), size)
            self.f.write(data)


def write_whisper(path, dims_name, script):
    d = DIMS[dims_name]
    tokens = vocabulary()
    items = [s for s in script.split(",") if s]
    emitted = [token_id(tokens, s) for s in items]

    n_state = d["n_text_state"]
    n_ctx = d["n_text_ctx"]
    # One embedding dimension per decoder position that has a say: position 0
    # answers language detection, positions 2.. emit the script (position p's
    # output is the token at p + 1; the task prompt is sot, language,
    # transcribe), every later position emits end of text.
    schedule = {0: LANG_EN}
    for i, tok in enumerate(emitted):
        schedule[2 + i] = tok
    rest_dim = len(emitted) + 2
    if rest_dim + 1 > n_state:
        raise SystemExit("script too long for this model")

    def dim_of(pos):
        if pos == 0:
            return 0
        if pos in schedule:
            return pos - 1
        return rest_dim

    # Normalising a vector with one spike of height SPIKE in n_state
    # dimensions gives about sqrt(n_state) at the spike.
    gain = math.sqrt(n_state)
    te = bytearray(N_VOCAB * n_state * 2)
    wants = {}
    for pos, tok in schedule.items():
        wants.setdefault(tok, []).append(dim_of(pos))
    wants.setdefault(TOKEN_EOT, []).append(rest_dim)
    for tok, dims_for in wants.items():
        for dim in dims_for:
            struct.pack_into("<e", te, (tok * n_state + dim) * 2, LOGIT / gain)

    pe = bytearray(n_ctx * n_state * 4)
    for pos in range(n_ctx):
        dim = dim_of(pos)
        if pos == 1:
            dim = rest_dim + 1 if rest_dim + 1 < n_state else rest_dim
        struct.pack_into("<f", pe, (pos * n_state + dim) * 4, SPIKE)

    ones = struct.pack("<%df" % n_state, *([1.0] * n_state))

    with open(path + ".tmp", "wb") as f:
        w = Writer(f)
        w.i32(GGML_MAGIC)
        w.i32(N_VOCAB, d["n_audio_ctx"], d["n_audio_state"], d["n_audio_head"], d["n_audio_layer"],
              d["n_text_ctx"], n_state, d["n_text_head"], d["n_text_layer"], d["n_mels"], GGML_F16)
        filters = mel_filters(d["n_mels"])
        w.i32(d["n_mels"], 201)
        f.write(struct.pack("<%df" % len(filters), *filters))
        w.i32(len(tokens))
        for t in tokens:
            f.write(struct.pack("<I", len(t)))
            f.write(t)

        a, m = d["n_audio_state"], d["n_mels"]
        w.tensor("encoder.positional_embedding", [a, d["n_audio_ctx"]], GGML_F32)
        w.tensor("encoder.conv1.weight", [3, m, a], GGML_F16)
        w.tensor("encoder.conv1.bias", [1, a], GGML_F32)
        w.tensor("encoder.conv2.weight", [3, a, a], GGML_F16)
        w.tensor("encoder.conv2.bias", [1, a], GGML_F32)
        w.tensor("encoder.ln_post.weight", [a], GGML_F32)
        w.tensor("encoder.ln_post.bias", [a], GGML_F32)
        for i in range(d["n_audio_layer"]):
            p = "encoder.blocks.%d." % i
            block(w, p, a, cross=False)

        t = n_state
        w.tensor("decoder.positional_embedding", [t, n_ctx], GGML_F32, bytes(pe))
        w.tensor("decoder.token_embedding.weight", [t, N_VOCAB], GGML_F16, bytes(te))
        w.tensor("decoder.ln.weight", [t], GGML_F32, ones)
        w.tensor("decoder.ln.bias", [t], GGML_F32)
        for i in range(d["n_text_layer"]):
            block(w, "decoder.blocks.%d." % i, t, cross=True)
    os.replace(path + ".tmp", path)


def block(w, p, n, cross):
    w.tensor(p + "mlp_ln.weight", [n], GGML_F32)
    w.tensor(p + "mlp_ln.bias", [n], GGML_F32)
    w.tensor(p + "mlp.0.weight", [n, 4 * n], GGML_F16)
    w.tensor(p + "mlp.0.bias", [4 * n], GGML_F32)
    w.tensor(p + "mlp.2.weight", [4 * n, n], GGML_F16)
    w.tensor(p + "mlp.2.bias", [n], GGML_F32)
    attention(w, p + "attn", n)
    if cross:
        attention(w, p + "cross_attn", n)


def attention(w, p, n):
    w.tensor(p + "_ln.weight", [n], GGML_F32)
    w.tensor(p + "_ln.bias", [n], GGML_F32)
    w.tensor(p + ".query.weight", [n, n], GGML_F16)
    w.tensor(p + ".query.bias", [n], GGML_F32)
    w.tensor(p + ".key.weight", [n, n], GGML_F16)
    w.tensor(p + ".value.weight", [n, n], GGML_F16)
    w.tensor(p + ".value.bias", [n], GGML_F32)
    w.tensor(p + ".out.weight", [n, n], GGML_F16)
    w.tensor(p + ".out.bias", [n], GGML_F32)


def write_vad(path, speech):
    # The layout is the converter's, which writes the shipped detector.
    sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
    import silero_vad_ggml
    bias = 12.0 if speech == "always" else -12.0
    final_bias = struct.pack("<f", bias)
    silero_vad_ggml.write_model(
        path, lambda name: final_bias if name == "_model.decoder.decoder.2.bias" else None)


def write_runtime(source, out, speech):
    vad_name = "ggml-silero-v6.2.0.bin"
    if os.path.exists(out):
        shutil.rmtree(out)
    shutil.copytree(source, out, symlinks=False)
    write_vad(os.path.join(out, vad_name), speech)
    manifest_path = os.path.join(out, "manifest.json")
    with open(manifest_path) as f:
        manifest = json.load(f)
    with open(os.path.join(out, vad_name), "rb") as f:
        data = f.read()
    for entry in manifest["files"]:
        if entry["path"] == vad_name:
            entry["byteLength"] = len(data)
            entry["sha256"] = hashlib.sha256(data).hexdigest()
    with open(manifest_path + ".tmp", "w") as f:
        json.dump(manifest, f, separators=(",", ":"), sort_keys=True)
        f.write("\n")
    os.replace(manifest_path + ".tmp", manifest_path)


def main(argv):
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = ap.add_subparsers(dest="kind", required=True)
    wp = sub.add_parser("whisper")
    wp.add_argument("out")
    wp.add_argument("--dims", choices=sorted(DIMS), default="test")
    wp.add_argument("--script", default=DEFAULT_SCRIPT)
    vp = sub.add_parser("vad")
    vp.add_argument("out")
    vp.add_argument("--speech", choices=["always", "never"], required=True)
    rp = sub.add_parser("runtime")
    rp.add_argument("source")
    rp.add_argument("out")
    rp.add_argument("--speech", choices=["always", "never"], required=True)
    args = ap.parse_args(argv)
    if args.kind == "whisper":
        write_whisper(args.out, args.dims, args.script)
    elif args.kind == "runtime":
        write_runtime(args.source, args.out, args.speech)
    else:
        write_vad(args.out, args.speech)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
