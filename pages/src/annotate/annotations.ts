// Annotations as the capture overlay and the image editor share them: the
// shapes in image pixels, their history, their transforms and their drawing.
import type { Point, Rect } from './plane';
import { boundingBox, rectFromPoints } from './plane';

export interface Style {
  color: string;
  width: number;
  textColor: string;
  size: number;
  fill: string;
  outline: string;
  // Arrows: "classic", "filled" (a larger head), "double" (a head at each
  // end) or "custom" (the user's own picture from the settings, drawn as
  // classic while there is none).
  head?: string;
  // Text: "sans", "serif", "mono", "display", "custom" (the user's own font
  // from the settings) or an application font's id ("font:" and its digest).
  font?: string;
}

// The CSS font families of a text style's font.
export function fontStack(font: string | undefined): string {
  switch (font) {
    case 'sans':
      return 'system-ui, sans-serif';
    case 'serif':
      return 'Georgia, "DejaVu Serif", serif';
    case 'mono':
      return 'ui-monospace, "DejaVu Sans Mono", monospace';
    case 'display':
      return 'Impact, "Arial Black", "DejaVu Sans", sans-serif';
    case undefined:
    case 'custom':
      return '"Vexlo Custom", system-ui, sans-serif';
    default:
      return /^font:[0-9a-f]{64}$/.test(font) ? `"${font}", system-ui, sans-serif` : 'system-ui, sans-serif';
  }
}

type Shape =
  | ({ kind: 'rect' | 'ellipse' | 'highlight' | 'blur' | 'pixelate' | 'spotlight' } & Rect & { style: Style })
  | { kind: 'line' | 'arrow'; a: Point; b: Point; style: Style }
  | { kind: 'freehand'; points: Point[]; style: Style }
  | { kind: 'text'; at: Point; text: string; style: Style }
  | ({ kind: 'speech' } & Rect & { text: string; style: Style })
  | { kind: 'step'; at: Point; n: number; style: Style }
  | { kind: 'sticker'; at: Point; glyph: string; style: Style };

// A turned annotation keeps its shape and turns about the centre of its
// bounds by `angle` radians (clockwise on screen).
export type Annotation = Shape & { angle?: number };

export type Kind = Annotation['kind'];

// The editor settings' annotation defaults, with the pages' own defaults
// for whatever the settings leave out.
export function defaultStyles(editor: Record<string, unknown> | null | undefined): Record<Kind, Style> {
  const e = editor ?? {};
  const str = (k: string, d: string) => (typeof e[k] === 'string' ? (e[k] as string) : d);
  const num = (k: string, d: number) => (typeof e[k] === 'number' && Number.isFinite(e[k]) ? (e[k] as number) : d);
  const base: Style = {
    color: str('annotationColor', '#ff4f70'),
    width: num('strokeWidth', 4),
    textColor: str('textColor', '#ffffff'),
    size: num('textSize', 32),
    fill: '#ffffff',
    outline: '#ff4f70',
  };
  return {
    rect: base,
    ellipse: base,
    freehand: base,
    line: base,
    arrow: { ...base, color: str('arrowColor', '#ff4f70'), width: num('arrowWidth', 4), head: str('arrowStyle', 'classic') },
    text: { ...base, font: str('textFont', 'sans') },
    highlight: { ...base, color: str('highlightColor', '#ffe066') },
    blur: { ...base, size: num('spotlightBlur', 14) },
    pixelate: { ...base, size: 12 },
    spotlight: { ...base, size: num('spotlightBlur', 14) },
    speech: {
      ...base,
      fill: str('speechFillColor', '#ffffff'),
      textColor: str('speechTextColor', '#171923'),
      outline: str('speechOutlineColor', '#ff4f70'),
    },
    step: {
      ...base,
      fill: str('stepFillColor', '#655fe8'),
      textColor: str('stepTextColor', '#ffffff'),
      size: num('stepSize', 44),
    },
    sticker: { ...base, size: 64 },
  };
}

// The user's own arrow picture, pointing right; the page that has one sets
// it before drawing and clears it when it goes.
export interface ArrowPicture {
  image: CanvasImageSource;
  width: number;
  height: number;
}

let arrowPicture: ArrowPicture | null = null;

export function setCustomArrow(picture: ArrowPicture | null): void {
  arrowPicture = picture && picture.width > 0 && picture.height > 0 ? picture : null;
}

export function customArrow(): ArrowPicture | null {
  return arrowPicture;
}

// An arrow drawn with the picture: the picture laid along it from tail to
// tip, its height in proportion to its width.
export function pictureArrowThickness(a: Point, b: Point, picture: { width: number; height: number }): number {
  return (Math.hypot(b.x - a.x, b.y - a.y) * picture.height) / picture.width;
}

function drawsPicture(a: Annotation): boolean {
  return a.kind === 'arrow' && a.style.head === 'custom' && arrowPicture !== null;
}

// The area an annotation covers, for selection and moving.
export function bounds(a: Annotation): Rect {
  switch (a.kind) {
    case 'line':
    case 'arrow': {
      if (!drawsPicture(a)) return rectFromPoints(a.a, a.b);
      // The picture's four corners about the line.
      const half = pictureArrowThickness(a.a, a.b, arrowPicture!) / 2;
      const len = Math.hypot(a.b.x - a.a.x, a.b.y - a.a.y) || 1;
      const nx = (-(a.b.y - a.a.y) / len) * half, ny = ((a.b.x - a.a.x) / len) * half;
      return boundingBox([
        { x: a.a.x + nx, y: a.a.y + ny }, { x: a.a.x - nx, y: a.a.y - ny },
        { x: a.b.x + nx, y: a.b.y + ny }, { x: a.b.x - nx, y: a.b.y - ny },
      ]);
    }
    case 'freehand':
      return boundingBox(a.points);
    case 'text':
      return { x: a.at.x, y: a.at.y, width: Math.max(1, a.text.length) * a.style.size * 0.6, height: a.style.size * 1.2 };
    case 'step':
      return { x: a.at.x - a.style.size / 2, y: a.at.y - a.style.size / 2, width: a.style.size, height: a.style.size };
    case 'sticker':
      return { x: a.at.x - a.style.size / 2, y: a.at.y - a.style.size / 2, width: a.style.size, height: a.style.size };
    default:
      return { x: a.x, y: a.y, width: a.width, height: a.height };
  }
}

export function moved(a: Annotation, dx: number, dy: number): Annotation {
  const p = (q: Point): Point => ({ x: q.x + dx, y: q.y + dy });
  switch (a.kind) {
    case 'line':
    case 'arrow':
      return { ...a, a: p(a.a), b: p(a.b) };
    case 'freehand':
      return { ...a, points: a.points.map(p) };
    case 'text':
    case 'step':
    case 'sticker':
      return { ...a, at: p(a.at) };
    default:
      return { ...a, x: a.x + dx, y: a.y + dy };
  }
}

// The effects read the screen in upright regions, so they do not turn.
export const TURNABLE: ReadonlySet<Kind> = new Set<Kind>([
  'rect', 'ellipse', 'highlight', 'line', 'arrow', 'freehand', 'text', 'speech', 'step', 'sticker',
]);

export function centre(a: Annotation): Point {
  const r = bounds(a);
  return { x: r.x + r.width / 2, y: r.y + r.height / 2 };
}

export function turnedAbout(p: Point, c: Point, angle: number): Point {
  const cos = Math.cos(angle);
  const sin = Math.sin(angle);
  return { x: c.x + (p.x - c.x) * cos - (p.y - c.y) * sin, y: c.y + (p.x - c.x) * sin + (p.y - c.y) * cos };
}

// A point of the frame in the annotation's own upright frame.
export function toUpright(a: Annotation, p: Point): Point {
  return a.angle ? turnedAbout(p, centre(a), -a.angle) : p;
}

// The annotation turned to `angle`, kept within (-π, π]; unchanged for kinds
// that do not turn.
export function turned(a: Annotation, angle: number): Annotation {
  if (!TURNABLE.has(a.kind)) return a;
  let t = angle % (2 * Math.PI);
  if (t > Math.PI) t -= 2 * Math.PI;
  if (t <= -Math.PI) t += 2 * Math.PI;
  return { ...a, angle: t };
}

// The annotation given a new upright box whose top-left corner stays where
// it is on screen, turned or not.
export function resizedTo(a: Annotation, width: number, height: number): Annotation {
  const from = bounds(a);
  const to = { x: from.x, y: from.y, width: Math.max(4, width), height: Math.max(4, height) };
  const next = scaled(a, from, to);
  if (!a.angle) return next;
  const before = turnedAbout({ x: from.x, y: from.y }, centre(a), a.angle);
  const after = turnedAbout({ x: to.x, y: to.y }, centre(next), a.angle);
  return moved(next, before.x - after.x, before.y - after.y);
}

// The annotation stretched from the upright box `from` to `to`; text,
// steps and stickers grow with the height of the box.
export function scaled(a: Annotation, from: Rect, to: Rect): Annotation {
  const sx = from.width > 0 ? to.width / from.width : 1;
  const sy = from.height > 0 ? to.height / from.height : 1;
  const p = (q: Point): Point => ({ x: to.x + (q.x - from.x) * sx, y: to.y + (q.y - from.y) * sy });
  switch (a.kind) {
    case 'line':
    case 'arrow':
      return { ...a, a: p(a.a), b: p(a.b) };
    case 'freehand':
      return { ...a, points: a.points.map(p) };
    case 'text':
      return { ...a, at: p(a.at), style: { ...a.style, size: Math.max(6, a.style.size * sy) } };
    case 'step':
    case 'sticker': {
      const c = p(a.at);
      return { ...a, at: c, style: { ...a.style, size: Math.max(8, a.style.size * Math.min(sx, sy)) } };
    }
    default: {
      const start = p({ x: a.x, y: a.y });
      return { ...a, x: start.x, y: start.y, width: a.width * sx, height: a.height * sy };
    }
  }
}

// Where the selection's handles are, in the frame: the resize handle at the
// bottom-right corner and the turn handle above the top, both turned with
// the annotation. `pad` keeps them clear of the shape.
export function handlesOf(a: Annotation, pad: number, reach: number): { resize: Point; turn: Point } {
  const r = bounds(a);
  const c = centre(a);
  const angle = a.angle ?? 0;
  return {
    resize: turnedAbout({ x: r.x + r.width + pad, y: r.y + r.height + pad }, c, angle),
    turn: turnedAbout({ x: c.x, y: r.y - pad - reach }, c, angle),
  };
}

export const HISTORY_LIMIT = 50;

// The annotations with their undo history (the last 50 states) and the
// states undone since the last change, for redo.
export class AnnotationDoc {
  items: Annotation[] = [];
  selected = -1;
  private history: Annotation[][] = [];
  private future: Annotation[][] = [];

  private remember(): void {
    this.history.push(this.items.slice());
    if (this.history.length > HISTORY_LIMIT) this.history.shift();
    this.future = [];
  }

  // A document opened afresh: nothing to undo.
  load(items: readonly Annotation[]): void {
    this.items = items.slice();
    this.selected = -1;
    this.history = [];
    this.future = [];
  }

  add(a: Annotation): void {
    this.remember();
    this.items = [...this.items, a];
    this.selected = this.items.length - 1;
  }

  // Several at once, undone as one; the last is selected.
  addAll(list: readonly Annotation[]): void {
    if (list.length === 0) return;
    this.remember();
    this.items = [...this.items, ...list];
    this.selected = this.items.length - 1;
  }

  replace(index: number, a: Annotation, record = true): void {
    if (index < 0 || index >= this.items.length) return;
    if (record) this.remember();
    this.items = this.items.map((x, i) => (i === index ? a : x));
  }

  removeSelected(): void {
    if (this.selected < 0) return;
    this.remember();
    this.items = this.items.filter((_, i) => i !== this.selected);
    this.selected = -1;
  }

  // Moves the annotation at `index` to `to` in the stack (0 is the bottom);
  // it stays selected.
  restack(index: number, to: number): boolean {
    const target = Math.max(0, Math.min(this.items.length - 1, to));
    if (index < 0 || index >= this.items.length || target === index) return false;
    this.remember();
    const next = this.items.slice();
    const [a] = next.splice(index, 1);
    next.splice(target, 0, a);
    this.items = next;
    this.selected = target;
    return true;
  }

  clear(): void {
    if (this.items.length === 0) return;
    this.remember();
    this.items = [];
    this.selected = -1;
  }

  undo(): boolean {
    const previous = this.history.pop();
    if (!previous) return false;
    this.future.push(this.items);
    this.items = previous;
    this.selected = -1;
    return true;
  }

  redo(): boolean {
    const next = this.future.pop();
    if (!next) return false;
    this.history.push(this.items);
    this.items = next;
    this.selected = -1;
    return true;
  }

  get historyDepth(): number {
    return this.history.length;
  }

  // One more than the highest step present, at least 1.
  nextStep(): number {
    let n = 0;
    for (const a of this.items) if (a.kind === 'step') n = Math.max(n, a.n);
    return n + 1;
  }

  // The top-most annotation at a point.
  hit(p: Point, slop = 6): number {
    for (let i = this.items.length - 1; i >= 0; i--) {
      const r = bounds(this.items[i]);
      const q = toUpright(this.items[i], p);
      if (q.x >= r.x - slop && q.y >= r.y - slop && q.x <= r.x + r.width + slop && q.y <= r.y + r.height + slop) return i;
    }
    return -1;
  }
}

// Style copy between annotations: only between kinds that share a style.
const STYLE_FAMILY: Record<Kind, string> = {
  rect: 'stroke', ellipse: 'stroke', freehand: 'stroke', line: 'stroke', arrow: 'stroke',
  text: 'text', highlight: 'fill', blur: 'effect', pixelate: 'effect', spotlight: 'effect',
  speech: 'callout', step: 'step', sticker: 'sticker',
};

export function compatibleStyle(from: Kind, to: Kind): boolean {
  return STYLE_FAMILY[from] === STYLE_FAMILY[to];
}

// ---- drawing ------------------------------------------------------------------

type Ctx = CanvasRenderingContext2D;

function arrowHead(ctx: Ctx, a: Point, b: Point, width: number, large = false): void {
  const angle = Math.atan2(b.y - a.y, b.x - a.x);
  const len = Math.max(12, width * 4) * (large ? 1.6 : 1);
  const spread = large ? Math.PI / 6 : Math.PI / 7;
  ctx.beginPath();
  ctx.moveTo(b.x, b.y);
  ctx.lineTo(b.x - len * Math.cos(angle - spread), b.y - len * Math.sin(angle - spread));
  ctx.lineTo(b.x - len * Math.cos(angle + spread), b.y - len * Math.sin(angle + spread));
  ctx.closePath();
  ctx.fill();
}

// Blur by scaling down and back up with smoothing: cheap, and works where
// canvas filters are not available.
function blurRegion(ctx: Ctx, source: CanvasImageSource, r: Rect, strength: number): void {
  if (r.width < 1 || r.height < 1) return;
  const factor = Math.max(2, strength);
  const small = document.createElement('canvas');
  small.width = Math.max(1, Math.round(r.width / factor));
  small.height = Math.max(1, Math.round(r.height / factor));
  const s = small.getContext('2d')!;
  s.imageSmoothingEnabled = true;
  s.drawImage(source, r.x, r.y, r.width, r.height, 0, 0, small.width, small.height);
  ctx.save();
  ctx.imageSmoothingEnabled = true;
  ctx.drawImage(small, 0, 0, small.width, small.height, r.x, r.y, r.width, r.height);
  ctx.restore();
}

function pixelateRegion(ctx: Ctx, source: CanvasImageSource, r: Rect, cell: number): void {
  if (r.width < 1 || r.height < 1) return;
  const small = document.createElement('canvas');
  small.width = Math.max(1, Math.round(r.width / cell));
  small.height = Math.max(1, Math.round(r.height / cell));
  small.getContext('2d')!.drawImage(source, r.x, r.y, r.width, r.height, 0, 0, small.width, small.height);
  ctx.save();
  ctx.imageSmoothingEnabled = false;
  ctx.drawImage(small, 0, 0, small.width, small.height, r.x, r.y, r.width, r.height);
  ctx.restore();
}

function roundedRect(ctx: Ctx, r: Rect, radius: number): void {
  ctx.beginPath();
  ctx.roundRect(r.x, r.y, r.width, r.height, radius);
}

// A line or an arrow: the arrow picture stretched along it when one is
// chosen, else a stroke with its heads.
function drawLine(ctx: Ctx, a: Extract<Annotation, { kind: 'line' | 'arrow' }>): void {
  const s = a.style;
  if (drawsPicture(a)) {
    const picture = arrowPicture!;
    const length = Math.hypot(a.b.x - a.a.x, a.b.y - a.a.y);
    if (length < 1) return;
    const thickness = pictureArrowThickness(a.a, a.b, picture);
    ctx.translate(a.a.x, a.a.y);
    ctx.rotate(Math.atan2(a.b.y - a.a.y, a.b.x - a.a.x));
    ctx.imageSmoothingEnabled = true;
    ctx.drawImage(picture.image, 0, -thickness / 2, length, thickness);
    return;
  }
  ctx.beginPath();
  ctx.moveTo(a.a.x, a.a.y);
  ctx.lineTo(a.b.x, a.b.y);
  ctx.stroke();
  if (a.kind === 'arrow') {
    arrowHead(ctx, a.a, a.b, s.width, s.head === 'filled');
    if (s.head === 'double') arrowHead(ctx, a.b, a.a, s.width);
  }
}

// The kinds drawn as words or a glyph: text, a speech bubble, a step
// number, a sticker.
function drawLabel(ctx: Ctx, a: Extract<Annotation, { kind: 'text' | 'speech' | 'step' | 'sticker' }>): void {
  const s = a.style;
  switch (a.kind) {
    case 'text':
      ctx.font = `600 ${s.size}px ${fontStack(s.font)}`;
      ctx.textBaseline = 'top';
      ctx.lineWidth = Math.max(2, s.size / 8);
      ctx.strokeStyle = 'rgba(0,0,0,0.55)';
      ctx.strokeText(a.text, a.at.x, a.at.y);
      ctx.fillStyle = s.textColor;
      ctx.fillText(a.text, a.at.x, a.at.y);
      break;
    case 'speech': {
      roundedRect(ctx, a, 12);
      ctx.fillStyle = s.fill;
      ctx.fill();
      ctx.strokeStyle = s.outline;
      ctx.stroke();
      ctx.fillStyle = s.textColor;
      ctx.font = `500 ${Math.round(s.size * 0.7)}px ${fontStack(s.font)}`;
      ctx.textBaseline = 'top';
      ctx.fillText(a.text, a.x + 12, a.y + 10, Math.max(1, a.width - 24));
      break;
    }
    case 'step': {
      ctx.beginPath();
      ctx.arc(a.at.x, a.at.y, s.size / 2, 0, Math.PI * 2);
      ctx.fillStyle = s.fill;
      ctx.fill();
      ctx.fillStyle = s.textColor;
      ctx.font = `700 ${Math.round(s.size * 0.5)}px system-ui, sans-serif`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(String(a.n), a.at.x, a.at.y + 1);
      break;
    }
    case 'sticker':
      ctx.font = `${s.size}px "Noto Color Emoji", system-ui, sans-serif`;
      ctx.textAlign = 'center';
      ctx.textBaseline = 'middle';
      ctx.fillText(a.glyph, a.at.x, a.at.y);
      break;
  }
}

export function drawAnnotation(ctx: Ctx, a: Annotation, source: CanvasImageSource, frameW: number, frameH: number): void {
  const s = a.style;
  ctx.save();
  ctx.lineCap = 'round';
  ctx.lineJoin = 'round';
  ctx.strokeStyle = s.color;
  ctx.fillStyle = s.color;
  ctx.lineWidth = s.width;
  if (a.angle && TURNABLE.has(a.kind)) {
    const c = centre(a);
    ctx.translate(c.x, c.y);
    ctx.rotate(a.angle);
    ctx.translate(-c.x, -c.y);
  }
  switch (a.kind) {
    case 'rect':
      ctx.strokeRect(a.x, a.y, a.width, a.height);
      break;
    case 'ellipse':
      ctx.beginPath();
      ctx.ellipse(a.x + a.width / 2, a.y + a.height / 2, a.width / 2, a.height / 2, 0, 0, Math.PI * 2);
      ctx.stroke();
      break;
    case 'highlight':
      ctx.globalAlpha = 0.4;
      ctx.fillRect(a.x, a.y, a.width, a.height);
      break;
    case 'blur':
      blurRegion(ctx, source, a, s.size);
      break;
    case 'pixelate':
      pixelateRegion(ctx, source, a, s.size);
      break;
    case 'spotlight': {
      blurRegion(ctx, source, { x: 0, y: 0, width: frameW, height: frameH }, s.size);
      ctx.fillStyle = 'rgba(0,0,0,0.35)';
      ctx.fillRect(0, 0, frameW, frameH);
      ctx.drawImage(source, a.x, a.y, a.width, a.height, a.x, a.y, a.width, a.height);
      break;
    }
    case 'line':
    case 'arrow':
      drawLine(ctx, a);
      break;
    case 'freehand':
      ctx.beginPath();
      a.points.forEach((p, i) => (i === 0 ? ctx.moveTo(p.x, p.y) : ctx.lineTo(p.x, p.y)));
      ctx.stroke();
      break;
    case 'text':
    case 'speech':
    case 'step':
    case 'sticker':
      drawLabel(ctx, a);
      break;
  }
  ctx.restore();
}
