// Where a clip's own pixels stand on the preview's picture, as the
// program's compositor draws the frame: the evaluated layer's matrix (the
// clip's placement and its zoom), its crop (the crop, the zoom's window and
// the captured content of a recording) and the background card, whose
// padding shrinks the picture inside it. The preview shows the compositor's
// own frame, so a press on it is read back through the same steps.
import { activeSequence, type NleDocument, type Obj } from '../document/document';
import { EFFECT_TABLES } from '../effects/effect-tables';
import type { EvaluatedLayer } from '../preview/preview';

type Point = [number, number];

export interface PictureMapping {
  // A point of the clip's media, in its pixels, to the sequence's pixels.
  toSequence(p: Point): Point;
  // A point of the sequence's pixels to the clip's media pixels.
  toAsset(p: Point): Point;
  // Whether a point of the media is within the part of it the frame shows.
  shows(p: Point): boolean;
  width: number;
  height: number;
}

const finite = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

function tableEntry(key: string) {
  return (EFFECT_TABLES.background ?? []).find((e) => e.key === key);
}

// The background effect's number, as its native reader reads it: its own
// value within the entry's range, else the entry's default.
function cardNumber(parameters: Obj, key: string): number {
  const e = tableEntry(key);
  const fallback = typeof e?.default === 'number' ? e.default : 0;
  const v = parameters[key];
  if (!finite(v)) return fallback;
  return Math.min(Math.max(v, e?.min ?? -Infinity), e?.max ?? Infinity);
}

function cardFlag(parameters: Obj, key: string): boolean {
  const v = parameters[key];
  if (typeof v === 'boolean') return v;
  return tableEntry(key)?.default === true;
}

// The share of the card the picture fills along each side: 1 without a card.
// A presentation composition gives every clip a card; a clip whose own
// background is off, or that has none, has no padding in it.
export function cardScale(doc: NleDocument, layer: EvaluatedLayer): number {
  const background = (layer.effects ?? []).find((e) => e.kind === 'background');
  const parameters = (background?.parameters ?? {}) as Obj;
  const composed = !!(activeSequence(doc) as Obj).presentationComposition;
  let padding: number;
  if (composed) padding = !background || parameters.enabled === false ? 0 : cardNumber(parameters, 'padding');
  else if (!background || !cardFlag(parameters, 'enabled')) return 1;
  else padding = cardNumber(parameters, 'padding');
  return Math.min(Math.max(1 - 2 * padding, 0.01), 1);
}

const evenCeil = (v: number) => Math.max(2 * Math.ceil(v / 2), 2);
// Truncated toward zero with the lowest bit cleared.
const evenFloor = (v: number) => {
  const whole = Math.trunc(v);
  return whole - (whole % 2);
};

// The compositor lays an upright card (all but a camera's) on even pixels
// of the picture it draws, `output` pixels for the sequence's: its sides
// rounded up to even lengths (the picture stretched to them) and its
// corner moved down to an even place. What that does to an axis: the
// factor on the picture's scale and the shift of its middle, in sequence
// pixels.
function evenCard(length: number, scale: number, centre: number, outputSize: number, perSequence: number): { factor: number; shift: number } {
  const across = Math.abs(scale) * perSequence * length;
  if (!(across > 0)) return { factor: 1, shift: 0 };
  const side = evenCeil(across);
  const corner = outputSize / 2 + perSequence * centre - side / 2;
  return { factor: side / across, shift: (evenFloor(corner + 1e-6) - corner) / perSequence };
}

export function pictureMapping(
  doc: NleDocument, layer: EvaluatedLayer, size: { width: number; height: number }, output?: { width: number; height: number },
): PictureMapping {
  const seq = activeSequence(doc);
  const asset = doc.assets[layer.assetId] ?? {};
  const w = finite(asset.width) && asset.width > 0 ? asset.width : size.width || seq.width;
  const h = finite(asset.height) && asset.height > 0 ? asset.height : size.height || seq.height;
  const m = layer.matrix.map((v) => (finite(v) ? v : 0));
  const part = (v: unknown) => (finite(v) ? Math.min(Math.max(v, 0), 1) : 0);
  const crop = layer.crop ?? { top: 0, right: 0, bottom: 0, left: 0 };
  const [left, top, right, bottom] = [part(crop.left), part(crop.top), part(crop.right), part(crop.bottom)];
  const fx = Math.max(1 - left - right, 1e-9);
  const fy = Math.max(1 - top - bottom, 1e-9);
  // What the crop leaves stands at the layer's centre.
  const ox = (left + fx / 2) * w;
  const oy = (top + fy / 2) * h;
  const p = cardScale(doc, layer);
  let [a, b, c, d] = [m[0] * p, m[1] * p, m[3] * p, m[4] * p];
  let tx = m[2] + seq.width / 2;
  let ty = m[5] + seq.height / 2;
  const upright = Math.abs(m[1]) <= 1e-9 && Math.abs(m[3]) <= 1e-9;
  const camera = (layer.effects ?? []).some((e) => e.kind === 'webcam');
  if (output && output.width > 0 && output.height > 0 && upright && !camera) {
    const across = evenCard(fx * w, a, m[2], output.width, output.width / seq.width);
    const down = evenCard(fy * h, d, m[5], output.height, output.height / seq.height);
    [a, d] = [a * across.factor, d * down.factor];
    [tx, ty] = [tx + across.shift, ty + down.shift];
  }
  const det = a * d - b * c || 1e-12;
  return {
    toSequence([u, v]) {
      const x = u - ox, y = v - oy;
      return [a * x + b * y + tx, c * x + d * y + ty];
    },
    toAsset([sx, sy]) {
      const x = sx - tx, y = sy - ty;
      return [(d * x - b * y) / det + ox, (-c * x + a * y) / det + oy];
    },
    shows([u, v]) {
      return u >= left * w && u < (1 - right) * w && v >= top * h && v < (1 - bottom) * h;
    },
    width: w,
    height: h,
  };
}
