// The point tracker: no model, the picture itself. The patch around the
// chosen point in the first frame is looked for in each next frame near
// where it was last found (least sum of squared differences of luma), to
// a fraction of a pixel by a parabola through the best match and its
// neighbours. The patch is large so that a point on an even surface still
// holds the surface's edges.

export interface Gray {
  width: number;
  height: number;
  luma: Uint8Array;
}

export interface PointMatch {
  x: number;
  y: number;
  score: number; // 1 for a perfect match, falling towards 0
}

export const PATCH_RADIUS = 32;
export const SEARCH_RADIUS = 24;

// Luma of RGBA pixels (BT.601 weights, in integers).
export function grayOf(width: number, height: number, rgba: Uint8ClampedArray | Uint8Array): Gray {
  const luma = new Uint8Array(width * height);
  for (let i = 0, j = 0; i < luma.length; i++, j += 4) luma[i] = (rgba[j] * 77 + rgba[j + 1] * 150 + rgba[j + 2] * 29) >> 8;
  return { width, height, luma };
}

const at = (g: Gray, x: number, y: number) =>
  g.luma[Math.min(g.height - 1, Math.max(0, y)) * g.width + Math.min(g.width - 1, Math.max(0, x))];

// Where the extremum of a parabola through (-1, a), (0, b), (1, c) lies.
function vertex(a: number, b: number, c: number): number {
  const d = a - 2 * b + c;
  return d > 0 ? Math.max(-0.5, Math.min(0.5, (a - c) / (2 * d))) : 0;
}

export class PointTracker {
  private readonly patch: Int16Array;
  private x: number;
  private y: number;

  constructor(first: Gray, x: number, y: number, private readonly r = PATCH_RADIUS, private readonly search = SEARCH_RADIUS) {
    this.x = x;
    this.y = y;
    const side = 2 * r + 1;
    this.patch = new Int16Array(side * side);
    const cx = Math.round(x), cy = Math.round(y);
    for (let dy = -r, i = 0; dy <= r; dy++) for (let dx = -r; dx <= r; dx++, i++) this.patch[i] = at(first, cx + dx, cy + dy);
  }

  // Squared differences of the patch against the picture centred at
  // (cx, cy), over every `step`-th pixel of the patch's rows and columns.
  private cost(g: Gray, cx: number, cy: number, step = 1): number {
    const r = this.r;
    const side = 2 * r + 1;
    let sum = 0;
    const inside = cx - r >= 0 && cy - r >= 0 && cx + r < g.width && cy + r < g.height;
    for (let dy = -r; dy <= r; dy += step) {
      const row = (cy + dy) * g.width + cx;
      const i = (dy + r) * side + r;
      for (let dx = -r; dx <= r; dx += step) {
        const d = (inside ? g.luma[row + dx] : at(g, cx + dx, cy + dy)) - this.patch[i + dx];
        sum += d * d;
      }
    }
    return sum;
  }

  // Of places matching equally well, the one nearest where the search
  // started: over an even picture (a frame gone black, a flat wall) every
  // place matches alike, and the point stays rather than sliding to the
  // search's far corner.
  private bestNear(g: Gray, sx: number, sy: number, reach: number, stride: number, step: number): [number, number, number] {
    let best = Infinity, bx = sx, by = sy, near = Infinity;
    for (let y = sy - reach; y <= sy + reach; y += stride)
      for (let x = sx - reach; x <= sx + reach; x += stride) {
        const c = this.cost(g, x, y, step);
        if (c > best) continue;
        const d = (x - sx) * (x - sx) + (y - sy) * (y - sy);
        if (c < best || d < near) [best, bx, by, near] = [c, x, y, d];
      }
    return [best, bx, by];
  }

  next(g: Gray): PointMatch {
    // Coarse first (every other place, a quarter of the patch), then every
    // place next to the coarse best at full detail.
    const [, cx, cy] = this.bestNear(g, Math.round(this.x), Math.round(this.y), this.search, 2, 2);
    const [best, bx, by] = this.bestNear(g, cx, cy, 2, 1, 1);
    const fx = vertex(this.cost(g, bx - 1, by), best, this.cost(g, bx + 1, by));
    const fy = vertex(this.cost(g, bx, by - 1), best, this.cost(g, bx, by + 1));
    this.x = bx + fx;
    this.y = by + fy;
    const worst = this.patch.length * 255 * 255;
    return { x: this.x, y: this.y, score: Math.max(0, 1 - Math.sqrt(best / worst)) };
  }
}
