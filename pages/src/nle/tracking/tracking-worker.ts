// The tracking worker: runs one tracker over the frames the page sends it,
// one frame at a time, off the page's own thread. The page starts it with
// the tracker (and the model's bytes, or the point to follow), then sends
// each frame and waits for its answer before the next.
import { grayOf, PointTracker } from './tracking-point';
import type { Tracker } from './tracking-series';
import type { VisionFrame } from './tracking-points';
import type { VisionRunner } from './tracking-vision';
import { errorText } from '../../shared/error-text';

export type WorkerAsk =
  | { type: 'begin'; tracker: Tracker; model?: ArrayBuffer; x?: number; y?: number }
  | { type: 'frame'; image: ImageData }
  | { type: 'end' };

export type WorkerAnswer = { type: 'ready' } | { type: 'frame'; frame: VisionFrame } | { type: 'failed'; message: string };

interface WorkerScope {
  onmessage: ((e: MessageEvent<WorkerAsk>) => void) | null;
  postMessage(message: WorkerAnswer, transfer?: Transferable[]): void;
}
const scope = self as unknown as WorkerScope;

let tracker: Tracker = 'point';
let start: { x: number; y: number } | null = null;
let point: PointTracker | null = null;
let vision: VisionRunner | null = null;

function pointFrame(image: ImageData): VisionFrame {
  const gray = grayOf(image.width, image.height, image.data);
  if (!point) {
    // The first frame is where the person put the point.
    const s = start ?? { x: image.width / 2, y: image.height / 2 };
    point = new PointTracker(gray, s.x, s.y);
    return { score: 1, points: [s] };
  }
  const m = point.next(gray);
  return { score: m.score, points: [{ x: m.x, y: m.y }] };
}

async function handle(ask: WorkerAsk): Promise<WorkerAnswer> {
  switch (ask.type) {
    case 'begin': {
      vision?.close();
      [tracker, point, vision] = [ask.tracker, null, null];
      start = typeof ask.x === 'number' && typeof ask.y === 'number' ? { x: ask.x, y: ask.y } : null;
      if (tracker !== 'point') {
        if (!ask.model) throw new Error('The tracker has no model');
        // Loaded only for a model's tracker: the point tracker needs none of it.
        const { visionRunner } = await import('./tracking-vision');
        vision = await visionRunner(tracker, new Uint8Array(ask.model));
      }
      return { type: 'ready' };
    }
    case 'frame':
      return { type: 'frame', frame: vision ? vision.frame(ask.image) : pointFrame(ask.image) };
    case 'end':
      vision?.close();
      [point, vision] = [null, null];
      return { type: 'ready' };
  }
}

// Asks are answered in order: each waits for the one before it.
let queue: Promise<unknown> = Promise.resolve();
scope.onmessage = (e) => {
  queue = queue.then(async () => {
    try {
      const answer = await handle(e.data);
      scope.postMessage(answer, answer.type === 'frame' && answer.frame.matte ? [answer.frame.matte.buffer] : []);
    } catch (error) {
      scope.postMessage({ type: 'failed', message: errorText(error) });
    }
  });
};
