// A tracking series as the program keeps it: the fixed frame ("VEXLOTRK",
// version 1, the header's length, all little-endian), a JSON header the
// editor reads without the body, then one row of 64-bit floats per frame:
// the frame's time in µs of the asset, the tracker's confidence and the
// tracked points' x and y in the asset's own pixels (NaN where a frame
// found nothing).

const MAGIC = 'VEXLOTRK';
const FRAME_BYTES = 16;

export type SeriesKind = 'face' | 'pose' | 'hands' | 'person' | 'objects';
export type Tracker = 'point' | 'face' | 'hands' | 'pose' | 'person' | 'objects';

// A point followed by the page's own tracker is the track of an object.
export function seriesKindOf(tracker: Tracker): SeriesKind {
  return tracker === 'point' ? 'objects' : tracker;
}

export interface SeriesHeader {
  version: 1;
  tracker: Tracker;
  modelId: string | null;
  assetId: string;
  width: number;
  height: number;
  pointsPerFrame: number;
  frameCount: number;
  startUs: number;
  endUs: number;
}

export interface SeriesFrame {
  timeUs: number;
  score: number;
  points: { x: number; y: number }[];
}

export interface Series {
  header: SeriesHeader;
  frames: SeriesFrame[];
}

export function encodeSeries(header: Omit<SeriesHeader, 'version' | 'frameCount'>, frames: SeriesFrame[]): Uint8Array<ArrayBuffer> {
  const full: SeriesHeader = { version: 1, ...header, frameCount: frames.length };
  const json = new TextEncoder().encode(JSON.stringify(full));
  const row = 2 + 2 * full.pointsPerFrame;
  const out = new Uint8Array(FRAME_BYTES + json.length + frames.length * row * 8);
  out.set(new TextEncoder().encode(MAGIC), 0);
  const view = new DataView(out.buffer);
  view.setUint32(8, 1, true);
  view.setUint32(12, json.length, true);
  out.set(json, FRAME_BYTES);
  let at = FRAME_BYTES + json.length;
  for (const f of frames) {
    view.setFloat64(at, f.timeUs, true);
    view.setFloat64(at + 8, f.score, true);
    at += 16;
    for (let i = 0; i < full.pointsPerFrame; i++) {
      const p = f.points[i];
      view.setFloat64(at, p ? p.x : NaN, true);
      view.setFloat64(at + 8, p ? p.y : NaN, true);
      at += 16;
    }
  }
  return out;
}

// The series of a load reply; null for an empty reply (nothing stored) or
// bytes that are not a series this page wrote.
export function decodeSeries(reply: unknown): Series | null {
  if (!(reply instanceof ArrayBuffer) || reply.byteLength < FRAME_BYTES) return null;
  const view = new DataView(reply);
  if (new TextDecoder().decode(new Uint8Array(reply, 0, 8)) !== MAGIC || view.getUint32(8, true) !== 1) return null;
  const length = view.getUint32(12, true);
  if (FRAME_BYTES + length > reply.byteLength) return null;
  let header: SeriesHeader;
  try {
    header = JSON.parse(new TextDecoder().decode(new Uint8Array(reply, FRAME_BYTES, length))) as SeriesHeader;
  } catch {
    return null;
  }
  const n = Number(header.pointsPerFrame);
  const row = (2 + 2 * n) * 8;
  let at = FRAME_BYTES + length;
  if (!Number.isInteger(n) || n < 0 || (reply.byteLength - at) % row !== 0) return null;
  const frames: SeriesFrame[] = [];
  for (; at < reply.byteLength; at += row) {
    const points = [];
    for (let i = 0; i < n; i++) points.push({ x: view.getFloat64(at + 16 + i * 16, true), y: view.getFloat64(at + 24 + i * 16, true) });
    frames.push({ timeUs: view.getFloat64(at, true), score: view.getFloat64(at + 8, true), points });
  }
  return { header, frames };
}
