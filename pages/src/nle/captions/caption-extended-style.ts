// The extended layout of a caption style (`extendedStyle` true), read as the
// subtitle writer of the Compatible route reads it: the alignment and the
// anchor point (free, or kept inside its cell of a 3 × 3 grid of the
// frame), the font, the outline, the simple and the soft shadow, the box and
// a text that replaces every cue's. The painter draws captions from these
// values, so the compositor shows them where and as the subtitles would.
import type { Json, Obj } from '../document/document';
import { FONT_FAMILIES } from '../effects/effects-catalogue';
import type { ExtendedLook } from '../reels/reels-rasters';
import type { CaptionFace } from './caption-fonts';
import type { Placer } from './caption-word-rasters';

export interface SoftShadow {
  // Offset and blur in sequence pixels.
  dx: number;
  dy: number;
  blur: number;
  color: string;
  // 0..1, the style's shadow opacity.
  opacity: number;
}

export interface ExtendedLayout {
  // Left 0, centre 1, right 2; top 0, middle 1, bottom 2.
  column: 0 | 1 | 2;
  row: 0 | 1 | 2;
  // The subtitle's numpad alignment (1..9).
  alignment: number;
  // The point the text block is aligned to, in sequence pixels.
  anchor: [number, number];
  // The family the subtitles name, and whether the program ships it (the
  // page then loads its face from the program's own file).
  fontName: string;
  shipped: boolean;
  // The weight asked for: the style's `fontWeight` to the hundred (600
  // when it is given as no number), else the bold of the caption style.
  weight: number;
  outlineWidth: number;
  outlineColor: string;
  // The hard shadow's depth down and right, in sequence pixels.
  simpleShadow: number;
  shadowColor: string;
  softShadow: SoftShadow | null;
  boxDrawn: boolean;
  textOverride: string | null;
}

const finite = (v: Json | undefined): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));
const num = (v: Json | undefined, fallback: number, lo: number, hi: number) => clamp(finite(v) ?? fallback, lo, hi);
const colour = (v: Json | undefined, fallback: string) => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : fallback);

// Names used as written when they match exactly: the subtitles' renderer
// finds them among the system's fonts.
const SYSTEM_FAMILIES = ['Georgia', 'Segoe UI', 'Consolas'];

// ASCII white space only, as the program trims a family name.
const trimmed = (text: string) => text.replace(/^[ \t\n\r\f\v]+|[ \t\n\r\f\v]+$/g, '');

// The family part of a CSS-like value: before the first comma, trimmed,
// quote marks stripped, trimmed again.
export function firstFamilyName(value: string): string {
  return trimmed(trimmed(value.split(',')[0]).replace(/^["']+/, '').replace(/["']+$/, ''));
}

// The family a style's `fontFamily` names, and whether it is the program's.
export function captionFont(value: Json | undefined): { name: string; shipped: boolean } {
  if (typeof value !== 'string') return { name: 'Arial', shipped: false };
  const name = firstFamilyName(value);
  if (SYSTEM_FAMILIES.includes(name)) return { name, shipped: false };
  const found = FONT_FAMILIES.find((f) => f.toLowerCase() === name.toLowerCase());
  return found ? { name: found, shipped: true } : { name: 'Arial', shipped: false };
}

// One axis of an anchor kept inside its cell of the 3 × 3 grid: the cell's
// fraction of the frame, moved by the offset at most to the cell's edges.
export function boundedAxis(cell: 0 | 1 | 2, size: number, offset: number): number {
  const a = [0.08, 0.5, 0.92][cell] * size;
  return a + clamp(offset, Math.ceil((cell * size) / 3 - a), Math.floor(((cell + 1) * size) / 3 - a));
}

function captionWeight(style: Obj): number {
  if (!('fontWeight' in style)) return 700;
  return Math.round(num(style.fontWeight, 600, 100, 900) / 100) * 100;
}

// The extended values of a caption style on a sequence of `width` × `height`.
export function extendedLayout(style: Obj, width: number, height: number): ExtendedLayout {
  const column = style.horizontalAlign === 'left' ? 0 : style.horizontalAlign === 'right' ? 2 : 1;
  const row = style.verticalAlign === 'top' ? 0 : style.verticalAlign === 'middle' ? 1 : 2;
  const anchor: [number, number] =
    style.regionBounded === true
      ? [boundedAxis(column, width, finite(style.offsetX) ?? 0), boundedAxis(row, height, finite(style.offsetY) ?? 0)]
      : [
          num(style.positionX, 0.5, 0, 1) * width + num(style.offsetX, 0, -8192, 8192),
          num(style.positionY, 0.92, 0, 1) * height + num(style.offsetY, 0, -8192, 8192),
        ];
  const distance = num(style.shadowDistance, 4, 0, 200);
  const angle = (num(style.shadowAngle, 45, 0, 360) * Math.PI) / 180;
  const shadowColor = colour(style.shadowColor, '#000000');
  const font = captionFont(style.fontFamily);
  return {
    column,
    row,
    alignment: column + 1 + [6, 3, 0][row],
    anchor,
    fontName: font.name,
    shipped: font.shipped,
    weight: captionWeight(style),
    outlineWidth: style.outlineEnabled === false ? 0 : num(style.outlineWidth, 0, 0, 16),
    outlineColor: colour(style.outlineColor, '#000000'),
    simpleShadow: 'shadowEnabled' in style ? 0 : num(style.textShadow, 0, 0, 20) / 2,
    shadowColor,
    softShadow:
      style.shadowEnabled === true
        ? { dx: distance * Math.cos(angle), dy: distance * Math.sin(angle), blur: num(style.shadowBlur, 6, 0, 100), color: shadowColor, opacity: shadowOpacity(style) }
        : null,
    boxDrawn: num(style.backgroundOpacity, 0.72, 0, 1) > 0 && style.backgroundEnabled !== false,
    textOverride: typeof style.textOverride === 'string' ? style.textOverride : null,
  };
}

// The shadow's opacity as the subtitles write it: a whole alpha byte.
function shadowOpacity(style: Obj): number {
  const alpha = clamp(Math.round((1 - num(style.shadowOpacity, 1, 0, 1)) * 255), 0, 255);
  return 1 - alpha / 255;
}

// The painter's look of an extended layout at the output's `scale`, in the
// face the font gives.
export function extendedLook(layout: ExtendedLayout, scale: number, face: CaptionFace): ExtendedLook {
  const soft = layout.softShadow;
  return {
    family: layout.shipped ? `"${layout.fontName}"` : `"${layout.fontName}", sans-serif`,
    weight: face.weight,
    ...(face.metrics ? { metrics: face.metrics } : {}),
    align: (['left', 'center', 'right'] as const)[layout.column],
    outline: layout.outlineWidth * scale,
    outlineColor: layout.outlineColor,
    shadow: layout.simpleShadow * scale,
    shadowColor: layout.shadowColor,
    soft: soft && { dx: soft.dx * scale, dy: soft.dy * scale, blur: soft.blur * scale, color: soft.color, opacity: soft.opacity },
  };
}

// Where a picture of the layout lies on the output frame: its block of
// lines aligned to the anchor as the alignment says (the left, centre or
// right of the block at the anchor's x; its top, middle or bottom at its
// y), and scaled about the anchor, as the subtitles scale a line about its
// position.
export function extendedPlacer(layout: ExtendedLayout, scale: number): Placer {
  const [ax, ay] = [layout.anchor[0] * scale, layout.anchor[1] * scale];
  return (p) => {
    const block = p.block ?? { x: 0, y: 0, width: p.width, height: p.height };
    const left = ax - (block.width * layout.column) / 2;
    const top = ay - (block.height * layout.row) / 2;
    return { x: Math.round(left - block.x), y: Math.round(top - block.y), pivot: [ax, ay] };
  };
}
