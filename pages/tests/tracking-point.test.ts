import { describe, expect, it } from 'vitest';
import { grayOf, PointTracker, type Gray } from '../src/nle/tracking/tracking-point';
import { decodeSeries, encodeSeries, seriesKindOf } from '../src/nle/tracking/tracking-series';

// A light square of `side` pixels on a dark ground, its top left at (x, y).
function square(width: number, height: number, x: number, y: number, side: number): Gray {
  const rgba = new Uint8ClampedArray(width * height * 4);
  for (let py = 0; py < height; py++)
    for (let px = 0; px < width; px++) {
      const lit = px >= x && px < x + side && py >= y && py < y + side;
      const v = lit ? 235 : 40;
      const at = (py * width + px) * 4;
      rgba[at] = v;
      rgba[at + 1] = v;
      rgba[at + 2] = v;
      rgba[at + 3] = 255;
    }
  return grayOf(width, height, rgba);
}

describe('point tracker', () => {
  const cases = [
    { name: 'centre of the square, steady motion', click: [44, 64], step: [3, 1], side: 48 },
    { name: 'a corner, motion up and left', click: [220, 170], step: [-2, -2], side: 40 },
    { name: 'fractional motion', click: [120, 100], step: [1.5, 0.5], side: 48 },
  ];
  for (const c of cases)
    it(`follows ${c.name} for 60 frames within a pixel`, () => {
      const [x0, y0] = [c.click[0] - c.side / 2, c.click[1] - c.side / 2];
      const frame = (k: number) => square(320, 240, Math.round(x0 + c.step[0] * k), Math.round(y0 + c.step[1] * k), c.side);
      const tracker = new PointTracker(frame(0), c.click[0], c.click[1]);
      for (let k = 1; k < 60; k++) {
        const m = tracker.next(frame(k));
        expect(Math.abs(m.x - (c.click[0] + Math.round(c.step[0] * k)))).toBeLessThanOrEqual(1);
        expect(Math.abs(m.y - (c.click[1] + Math.round(c.step[1] * k)))).toBeLessThanOrEqual(1);
      }
    });
});

describe('point tracker over frames with nothing to hold', () => {
  // Three even frames in a row between frames of the square moving 2 px
  // right and 1 px down a frame: a fade through black, the dark ground
  // alone (the square gone a moment), a picture the player left empty.
  const even = (v: number, alpha = 255): Gray => {
    const rgba = new Uint8ClampedArray(320 * 240 * 4).fill(v);
    for (let i = 3; i < rgba.length; i += 4) rgba[i] = alpha;
    return grayOf(320, 240, rgba);
  };
  it.each([
    { name: 'black', frame: even(0) },
    { name: 'the ground', frame: even(40) },
    { name: 'empty', frame: even(0, 0) },
  ])('stays where the square was over $name frames and finds it after', ({ frame }) => {
    const at = (k: number) => [100 + 2 * k, 90 + k];
    const lit = (k: number) => square(320, 240, at(k)[0] - 24, at(k)[1] - 24, 48);
    const tracker = new PointTracker(lit(0), 100, 90);
    for (let k = 1; k <= 10; k++) tracker.next(lit(k));
    for (let k = 11; k <= 13; k++) {
      const m = tracker.next(frame);
      expect(Math.hypot(m.x - at(10)[0], m.y - at(10)[1])).toBeLessThanOrEqual(1);
    }
    const m = tracker.next(lit(14));
    expect(Math.hypot(m.x - at(14)[0], m.y - at(14)[1])).toBeLessThanOrEqual(1);
  });
});

describe('tracking series', () => {
  it('writes the program frame and reads back its header and rows', () => {
    const bytes = encodeSeries(
      { tracker: 'point', modelId: null, assetId: 'a-1', width: 640, height: 360, pointsPerFrame: 1, startUs: 0, endUs: 33_333 },
      [{ timeUs: 0, score: 1, points: [{ x: 10.5, y: 20 }] }, { timeUs: 33_333, score: 0.9, points: [] }],
    );
    expect(new TextDecoder().decode(bytes.slice(0, 8))).toBe('VEXLOTRK');
    const view = new DataView(bytes.buffer);
    expect(view.getUint32(8, true)).toBe(1);
    const series = decodeSeries(bytes.buffer);
    expect(series?.header).toMatchObject({ tracker: 'point', frameCount: 2, assetId: 'a-1' });
    expect(series?.frames[0].points[0]).toEqual({ x: 10.5, y: 20 });
    expect(Number.isNaN(series?.frames[1].points[0].x)).toBe(true);
    expect(decodeSeries(new ArrayBuffer(0))).toBeNull();
  });
  it('keeps a point under the kind of objects, every other tracker under its own', () => {
    expect(['point', 'face', 'hands', 'pose', 'person', 'objects'].map((t) => seriesKindOf(t as never))).toEqual(
      ['objects', 'face', 'hands', 'pose', 'person', 'objects'],
    );
  });
});
