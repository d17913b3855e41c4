// One tracking run: the clip's frames drawn from its file, one after the
// other, handed to the tracking worker, and the series it makes stored with
// the program under the clip's asset.
import { decodeSeries, encodeSeries, seriesKindOf, type SeriesFrame, type SeriesKind, type Tracker } from './tracking-series';
import type { NleDocument, ClipRecord } from '../document/document';
import { frameRateOf, sequenceTracks } from '../document/document';
import { VideoSource } from '../preview/video-source';
import type { WorkerAnswer, WorkerAsk } from './tracking-worker';
import { POINTS_PER_FRAME } from './tracking-points';
import { ClipFrames, type Grab } from './tracking-frames';
import { TrackingError, TrackingCancelled } from './tracking-error';
import type { CommandName } from '../../bridge';

export { TrackingError, TrackingCancelled, type TrackingCode } from './tracking-error';

export type RawStore = (command: CommandName, bytes: Uint8Array, headers: Record<string, string>) => Promise<unknown>;

export interface TrackRequest {
  doc: NleDocument;
  clipId: string;
  tracker: Tracker;
  modelId: string | null;
  model: ArrayBuffer | null;
  // The point to follow, in the asset's pixels on the frame of the asset's
  // time `us` (the clip's first frame when it has none): the frame the
  // person chose it on.
  point: { x: number; y: number; us?: number } | null;
  resourceUrl: string;
  host: HTMLElement; // where the clip's player lives while the run reads it
  onFrame?: (done: number, total: number) => void;
  cancelled?: () => boolean;
  onMatte?: (matte: Uint8Array, width: number, height: number, timeUs: number) => Promise<void>;
}

export interface TrackResult {
  assetId: string;
  kind: SeriesKind;
  tracker: Tracker;
  frameCount: number;
  width: number;
  height: number;
  frames: SeriesFrame[];
}

export function clipOf(doc: NleDocument, clipId: string): ClipRecord | null {
  for (const t of sequenceTracks(doc)) for (const c of t.clips) if (c.id === clipId) return c;
  return null;
}

// The times of the clip's frames in its asset, at the asset's own rate.
export function frameTimes(doc: NleDocument, clip: ClipRecord): number[] {
  const asset = doc.assets[clip.assetId] as { frameRate?: { numerator?: unknown; denominator?: unknown } | null } | undefined;
  const own = asset?.frameRate;
  const rate =
    own && Number(own.numerator) > 0 && Number(own.denominator) > 0
      ? { numerator: Number(own.numerator), denominator: Number(own.denominator) }
      : frameRateOf(doc);
  const frameUs = (1e6 * rate.denominator) / rate.numerator;
  const count = Math.max(1, Math.floor(clip.sourceDurationUs / frameUs + 1e-6));
  return Array.from({ length: count }, (_, k) => Math.round(clip.sourceStartUs + k * frameUs));
}

// A worker that answers one ask at a time.
class Worker1 {
  private readonly worker = new Worker(new URL('./tracking-worker.ts', import.meta.url), { type: 'module', name: 'tracking-worker' });
  ask(message: WorkerAsk, transfer: Transferable[] = []): Promise<WorkerAnswer> {
    return new Promise((resolve) => {
      this.worker.onmessage = (e: MessageEvent<WorkerAnswer>) => resolve(e.data);
      this.worker.onerror = (e) => resolve({ type: 'failed', message: e.message || 'The tracking worker stopped' });
      this.worker.postMessage(message, transfer);
    });
  }
  close(): void {
    this.worker.terminate();
  }
}

async function answered(p: Promise<WorkerAnswer>): Promise<WorkerAnswer> {
  const a = await p;
  if (a.type === 'failed') throw new TrackingError(a.message, 'INTERNAL');
  return a;
}

export { FRAME_TRIES, frameShown } from './tracking-frames';

// The picture a player shows, copied through one canvas for the run.
function canvasGrab(): Grab {
  const canvas = document.createElement('canvas');
  return (v) => {
    [canvas.width, canvas.height] = [v.videoWidth, v.videoHeight];
    const ctx = canvas.getContext('2d', { willReadFrequently: true });
    if (!ctx || !canvas.width || !canvas.height) return null;
    ctx.drawImage(v, 0, 0);
    return ctx.getImageData(0, 0, canvas.width, canvas.height);
  };
}

// The clip's time of a frame that could not be read, as the run's failure says it.
const secondsText = (us: number) => `${(us / 1e6).toFixed(3)} s`;

// The index of the frame of `times` that shows the asset's time `us`: the
// last one that starts at or before it.
export function frameIndexAt(times: number[], us: number): number {
  let k = 0;
  while (k + 1 < times.length && times[k + 1] <= us + 1) k++;
  return k;
}

// The order a run reads the clip's frames in: from the frame the point was
// chosen on to the clip's end, then from that frame back to its start (the
// tracker begun again there), so every frame is tracked from the picture
// the person looked at. `restart` marks where the second leg begins.
export function runOrder(count: number, from: number): { order: number[]; restart: number } {
  const forward = Array.from({ length: count - from }, (_, i) => from + i);
  const back = Array.from({ length: from + 1 }, (_, i) => from - i);
  return from > 0 ? { order: [...forward, ...back], restart: forward.length } : { order: forward, restart: -1 };
}

export async function runTracking(req: TrackRequest): Promise<TrackResult> {
  const clip = clipOf(req.doc, req.clipId);
  if (!clip) throw new TrackingError(`Clip ${req.clipId} does not exist`, 'NOT_FOUND');
  const times = frameTimes(req.doc, clip);
  const from = req.tracker === 'point' && req.point && typeof req.point.us === 'number' ? frameIndexAt(times, req.point.us) : 0;
  const { order, restart } = runOrder(times.length, from);
  const reader = new ClipFrames(() => new VideoSource(req.resourceUrl, req.host), canvasGrab());
  const worker = new Worker1();
  const begin = () => answered(worker.ask({ type: 'begin', tracker: req.tracker, model: req.model ?? undefined, x: req.point?.x, y: req.point?.y }));
  try {
    await begin();
    const byFrame = new Map<number, SeriesFrame>();
    const size = { width: 0, height: 0 };
    const halfFrameS = times.length > 1 ? (times[1] - times[0]) / 2e6 : 0;
    for (let i = 0; i < order.length; i++) {
      const k = order[i];
      if (req.cancelled?.()) throw new TrackingCancelled();
      if (i === restart) await begin();
      // The middle of the frame, so that the player shows that frame and not its neighbour.
      const read = await reader.read(times[k] / 1e6 + halfFrameS);
      if (read.image === null && read.cause === 'noPicture') throw new TrackingError('The clip has no picture', 'UNAVAILABLE');
      if (read.image === null)
        throw new TrackingError(`The clip's frame at ${secondsText(times[k])} could not be read; try tracking again`, 'UNAVAILABLE');
      const image = read.image;
      [size.width, size.height] = [image.width, image.height];
      const a = await answered(worker.ask({ type: 'frame', image }, [image.data.buffer]));
      if (a.type !== 'frame') continue;
      // The chosen frame starts both legs; the first leg's answer for it stands.
      if (!byFrame.has(k)) byFrame.set(k, { timeUs: times[k], score: a.frame.score, points: a.frame.points });
      if (a.frame.matte && req.onMatte) await req.onMatte(a.frame.matte, size.width, size.height, times[k]);
      req.onFrame?.(byFrame.size, times.length);
    }
    await worker.ask({ type: 'end' });
    const frames = [...byFrame.keys()].sort((a, b) => a - b).map((k) => byFrame.get(k)!);
    return {
      assetId: clip.assetId,
      kind: seriesKindOf(req.tracker),
      tracker: req.tracker,
      frameCount: frames.length,
      width: size.width,
      height: size.height,
      frames,
    };
  } finally {
    worker.close();
    reader.close();
  }
}

// Writes the run's series; an earlier series of the asset and kind is replaced.
export async function storeSeries(store: RawStore, result: TrackResult, modelId: string | null): Promise<void> {
  const frames = result.frames;
  const bytes = encodeSeries(
    {
      tracker: result.tracker,
      modelId,
      assetId: result.assetId,
      width: result.width,
      height: result.height,
      pointsPerFrame: POINTS_PER_FRAME[result.tracker],
      startUs: frames[0]?.timeUs ?? 0,
      endUs: frames[frames.length - 1]?.timeUs ?? 0,
    },
    frames,
  );
  await store('nle_tracking_store', bytes, { 'x-vexlo-tracking-asset': result.assetId, 'x-vexlo-tracking-kind': result.kind });
}

export { decodeSeries };
