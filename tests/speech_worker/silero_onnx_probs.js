// The reference for the shipped voice-activity detector: ONNX Runtime runs
// the Silero ONNX export the detector was converted from, window by window,
// the way that export is meant to be run (512 new samples after the last 64
// of the previous window, the LSTM state carried over, the last window
// padded with zeros).
//   node silero_onnx_probs.js ONNXRUNTIME_NODE_DIR MODEL.onnx IN.wav OUT.json
// OUT.json: {"version": 1, "probs": [p0, p1, …]}, one per 512-sample window.
"use strict";
const fs = require("fs");

const WINDOW = 512;
const CONTEXT = 64;

// The samples of a 16 kHz mono PCM16 WAV as floats in [-1, 1).
function readWav(path) {
  const bytes = fs.readFileSync(path);
  let at = 12;
  while (at + 8 <= bytes.length) {
    const id = bytes.toString("ascii", at, at + 4);
    const size = bytes.readUInt32LE(at + 4);
    if (id === "data") {
      const count = Math.floor(Math.min(size, bytes.length - at - 8) / 2);
      const out = new Float32Array(count);
      for (let i = 0; i < count; i++) out[i] = bytes.readInt16LE(at + 8 + 2 * i) / 32768;
      return out;
    }
    at += 8 + size + (size & 1);
  }
  throw new Error("no data chunk in " + path);
}

async function main() {
  const [ortDir, modelPath, wavPath, outPath] = process.argv.slice(2);
  const ort = require(ortDir);
  const session = await ort.InferenceSession.create(modelPath, { intraOpNumThreads: 1 });
  const samples = readWav(wavPath);
  const sr = new ort.Tensor("int64", BigInt64Array.from([16000n]), []);
  let state = new ort.Tensor("float32", new Float32Array(2 * 128), [2, 1, 128]);
  const input = new Float32Array(CONTEXT + WINDOW);
  const probs = [];
  for (let start = 0; start < samples.length; start += WINDOW) {
    input.copyWithin(0, WINDOW, WINDOW + CONTEXT);
    input.fill(0, CONTEXT);
    input.set(samples.subarray(start, Math.min(start + WINDOW, samples.length)), CONTEXT);
    const out = await session.run({
      input: new ort.Tensor("float32", input.slice(), [1, CONTEXT + WINDOW]),
      state,
      sr,
    });
    probs.push(out.output.data[0]);
    state = out.stateN;
  }
  fs.writeFileSync(outPath, JSON.stringify({ version: 1, probs }));
}

main().catch((e) => {
  process.stderr.write(String(e && e.stack ? e.stack : e) + "\n");
  process.exit(1);
});
