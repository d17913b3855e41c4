// Pure geometry of the capture overlay: rectangles in window and frame
// pixels, the smart target under the pointer, and shape masks.
import { type Point, type Rect } from '../annotate/plane';

export { type Point, type Rect, boundingBox, distance, rectFromPoints } from '../annotate/plane';

export interface SmartTarget {
  x: number;
  y: number;
  width: number;
  height: number;
  level: number;
  group: number;
  label: string;
}

// A drag shorter than this (window pixels) on the selection screen is
// discarded; the user may start again.
export const MIN_SELECTION_PX = 6;
// On the screenshot screen a release after less movement than this is a
// click (it picks the smart target under it)...
export const CLICK_SLOP_PX = 4;
// ...and a capture whose box is narrower or lower than this is ignored.
export const MIN_CAPTURE_PX = 3;

export function clampPoint(p: Point, width: number, height: number): Point {
  return { x: Math.min(Math.max(p.x, 0), width), y: Math.min(Math.max(p.y, 0), height) };
}

export function contains(r: Rect, p: Point): boolean {
  return p.x >= r.x && p.y >= r.y && p.x < r.x + r.width && p.y < r.y + r.height;
}

// A target's rectangle in window pixels.
export function targetRect(t: SmartTarget, width: number, height: number): Rect {
  return { x: t.x * width, y: t.y * height, width: t.width * width, height: t.height * height };
}

// The target to highlight at a point given as fractions of the window: of
// those containing it, the window (level 0); with Alt held, the smallest
// element (level above 0) of that window's group, when there is one.
export function pickTarget(targets: readonly SmartTarget[], fx: number, fy: number, alt: boolean): SmartTarget | null {
  const inside = targets.filter((t) => fx >= t.x && fy >= t.y && fx < t.x + t.width && fy < t.y + t.height);
  const top = inside.find((t) => t.level === 0) ?? null;
  if (!alt || !top) return top;
  let best: SmartTarget | null = null;
  for (const t of inside) {
    if (t.level === 0 || t.group !== top.group) continue;
    if (!best || t.width * t.height < best.width * best.height) best = t;
  }
  return best ?? top;
}

// Window pixels to frame pixels, rounded out and at least 1 × 1, inside
// the frame.
export function toFramePixels(r: Rect, scaleX: number, scaleY: number, frameW: number, frameH: number): Rect {
  const x0 = Math.max(0, Math.floor(r.x * scaleX));
  const y0 = Math.max(0, Math.floor(r.y * scaleY));
  const x1 = Math.min(frameW, Math.max(x0 + 1, Math.ceil((r.x + r.width) * scaleX)));
  const y1 = Math.min(frameH, Math.max(y0 + 1, Math.ceil((r.y + r.height) * scaleY)));
  return { x: x0, y: y0, width: Math.max(1, x1 - x0), height: Math.max(1, y1 - y0) };
}

// "<w> × <h> px" of a window rectangle in physical pixels.
export function sizeLabel(r: Rect, scaleX: number, scaleY: number): string {
  return `${Math.round(r.width * scaleX)} × ${Math.round(r.height * scaleY)} px`;
}

// The selection sent back: fractions of the window.
export function toFractions(r: Rect, width: number, height: number): Rect {
  return { x: r.x / width, y: r.y / height, width: r.width / width, height: r.height / height };
}

// Clears, in place, every RGBA pixel of a w × h image whose centre lies
// outside the ellipse inscribed in it.
export function maskEllipse(data: Uint8ClampedArray, w: number, h: number): void {
  const rx = w / 2,
    ry = h / 2;
  for (let y = 0; y < h; y++) {
    const dy = (y + 0.5 - ry) / ry;
    for (let x = 0; x < w; x++) {
      const dx = (x + 0.5 - rx) / rx;
      if (dx * dx + dy * dy > 1) data[(y * w + x) * 4 + 3] = 0;
    }
  }
}

// Even-odd point-in-polygon.
export function insidePolygon(p: Point, poly: readonly Point[]): boolean {
  let inside = false;
  for (let i = 0, j = poly.length - 1; i < poly.length; j = i++) {
    const a = poly[i],
      b = poly[j];
    if (a.y > p.y !== b.y > p.y && p.x < ((b.x - a.x) * (p.y - a.y)) / (b.y - a.y) + a.x) inside = !inside;
  }
  return inside;
}

// Clears every pixel outside the polygon (given in the image's pixels).
export function maskPolygon(data: Uint8ClampedArray, w: number, h: number, poly: readonly Point[]): void {
  for (let y = 0; y < h; y++)
    for (let x = 0; x < w; x++) if (!insidePolygon({ x: x + 0.5, y: y + 0.5 }, poly)) data[(y * w + x) * 4 + 3] = 0;
}

// The data URL type of the configured format.
export function mimeOf(format: string): string {
  return format === 'jpeg' ? 'image/jpeg' : `image/${format}`;
}
