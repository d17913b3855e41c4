// A point chosen on a frame in the middle of a clip: the run reads the
// frames in its order, the tracker begun on the chosen frame for each leg
// as the tracking worker begins it, over a textured square that moves
// 4 px right and 2 px down each frame of a 30 fps second.
import { describe, expect, it } from 'vitest';
import { frameIndexAt, runOrder } from '../src/nle/tracking/tracking-run';
import { PointTracker, type Gray } from '../src/nle/tracking/tracking-point';

const W = 320, H = 240, SIDE = 40, FRAMES = 30;
const centre = (k: number) => ({ x: 40 + 4 * k + SIDE / 2, y: 60 + 2 * k + SIDE / 2 });

function frame(k: number): Gray {
  const luma = new Uint8Array(W * H).fill(40);
  const c = centre(k);
  for (let y = Math.round(c.y - SIDE / 2); y < c.y + SIDE / 2; y++)
    for (let x = Math.round(c.x - SIDE / 2); x < c.x + SIDE / 2; x++) {
      // A checkered face, so the patch has something to hold.
      const u = x - Math.round(c.x - SIDE / 2), v = y - Math.round(c.y - SIDE / 2);
      luma[y * W + x] = ((u >> 3) + (v >> 3)) % 2 === 0 ? 230 : 150;
    }
  return { width: W, height: H, luma };
}

// The points a run finds for each frame, in frame order.
function run(times: number[], point: { x: number; y: number; us: number }): { x: number; y: number }[] {
  const { order, restart } = runOrder(times.length, frameIndexAt(times, point.us));
  const found = new Map<number, { x: number; y: number }>();
  let tracker: PointTracker | null = null;
  for (let i = 0; i < order.length; i++) {
    const k = order[i];
    if (i === 0 || i === restart) tracker = null;
    let at: { x: number; y: number };
    if (!tracker) {
      tracker = new PointTracker(frame(k), point.x, point.y);
      at = { x: point.x, y: point.y };
    } else at = tracker.next(frame(k));
    if (!found.has(k)) found.set(k, at);
  }
  return [...found.keys()].sort((a, b) => a - b).map((k) => found.get(k)!);
}

describe('a tracking run from the frame the point was chosen on', () => {
  const times = Array.from({ length: FRAMES }, (_, k) => Math.round((k * 1e6) / 30));

  it('finds the frame under a time and orders the two legs', () => {
    const table: [number, number][] = [[0, 0], [33_333, 1], [480_000, 14], [499_999, 15], [500_000, 15], [516_666, 15], [2_000_000, 29]];
    for (const [us, k] of table) expect([us, frameIndexAt(times, us)]).toEqual([us, k]);
    expect(runOrder(4, 0)).toEqual({ order: [0, 1, 2, 3], restart: -1 });
    expect(runOrder(4, 2)).toEqual({ order: [2, 3, 2, 1, 0], restart: 2 });
    expect(runOrder(4, 3)).toEqual({ order: [3, 3, 2, 1, 0], restart: 1 });
  });

  it('follows a square clicked at 0.5 s within 4 px of its centre, before and after', () => {
    const clicked = { ...centre(15), us: 500_000 };
    const points = run(times, clicked);
    expect(points).toHaveLength(FRAMES);
    const worst = Math.max(...points.map((p, k) => Math.hypot(p.x - centre(k).x, p.y - centre(k).y)));
    expect(worst).toBeLessThanOrEqual(4);
    // The same point taken as the first frame's rides beside the square.
    const first = run(times, { ...clicked, us: 0 });
    expect(Math.hypot(first[15].x - centre(15).x, first[15].y - centre(15).y)).toBeGreaterThan(4);
  });
});
