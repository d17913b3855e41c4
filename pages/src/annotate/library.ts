// The user's own library, shared by the image editor and the capture
// overlay through the native side: the style presets the user keeps for the
// annotation kinds, and the elements (annotations kept to be placed again).
// Members these pages do not use are carried as they were.
import type { Json } from '../bridge';
import type { Annotation, Kind, Style } from './annotations';
import { bounds, compatibleStyle, moved } from './annotations';
import type { Point } from './plane';

export const LIBRARY_VERSION = 4;
export const PRESET_LIMIT = 200;

export interface StylePreset {
  id: string;
  kind: Kind;
  style: Style;
}

export interface Library {
  version: number;
  definitions: Json[];
  presets: Json[];
  resources: Json[];
  payloads: Json[];
  [key: string]: Json;
}

export function emptyLibrary(): Library {
  return { version: LIBRARY_VERSION, definitions: [], presets: [], resources: [], payloads: [] };
}

// The library text the native side keeps (null: none saved yet). A text
// this page cannot read is refused rather than overwritten.
export function parseLibrary(text: unknown): Library {
  if (text === null || text === undefined) return emptyLibrary();
  if (typeof text !== 'string') throw new Error('Unsupported editor user library format');
  const value = JSON.parse(text) as Json;
  if (!value || typeof value !== 'object' || Array.isArray(value)) throw new Error('Unsupported editor user library format');
  const v = value as Record<string, Json>;
  const version = v.version;
  if (typeof version !== 'number' || !Number.isInteger(version) || version < 2 || version > 4) throw new Error('Unsupported editor user library format');
  for (const key of ['definitions', 'presets', 'resources', 'payloads'])
    if (!Array.isArray(v[key])) throw new Error('Unsupported editor user library format');
  return v as Library;
}

const isColour = (v: unknown) => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);
const isNumber = (v: unknown) => typeof v === 'number' && Number.isFinite(v) && v > 0 && v <= 1000;

const isRecord = (v: unknown): v is Record<string, Json> => !!v && typeof v === 'object' && !Array.isArray(v);

function styleOf(style: Json | undefined): Style | null {
  if (!isRecord(style)) return null;
  const s = style;
  if (!isColour(s.color) || !isColour(s.textColor) || !isColour(s.fill) || !isColour(s.outline) || !isNumber(s.width) || !isNumber(s.size))
    return null;
  return { color: s.color as string, width: s.width as number, textColor: s.textColor as string,
    size: s.size as number, fill: s.fill as string, outline: s.outline as string,
    ...(typeof s.head === 'string' && s.head.length <= 16 ? { head: s.head } : {}),
    ...(typeof s.font === 'string' && s.font.length <= 80 ? { font: s.font } : {}) };
}

function presetOf(value: Json): StylePreset | null {
  if (!isRecord(value)) return null;
  const { id, kind } = value;
  const style = styleOf(value.style);
  if (typeof id !== 'string' || typeof kind !== 'string' || !style) return null;
  return { id, kind: kind as Kind, style };
}

// The presets that fit an annotation of `kind`, newest first.
export function presetsFor(library: Library, kind: Kind): StylePreset[] {
  return library.presets.map(presetOf).filter((p): p is StylePreset => p !== null && compatibleStyle(p.kind, kind)).reverse();
}

// The library with `style` kept as a preset of `kind`; the same style twice
// is kept once, and the oldest go past the limit.
export function withPreset(library: Library, kind: Kind, style: Style, id: string): Library {
  const same = (p: StylePreset | null) => p !== null && p.kind === kind && JSON.stringify(p.style) === JSON.stringify(style);
  const kept = library.presets.filter((p) => !same(presetOf(p)));
  const presets = [...kept, { id, kind, style: { ...style } } as unknown as Json].slice(-PRESET_LIMIT);
  return { ...library, presets };
}

export function withoutPreset(library: Library, id: string): Library {
  return { ...library, presets: library.presets.filter((p) => presetOf(p)?.id !== id) };
}

// ---- elements ------------------------------------------------------------------

// An element keeps annotations with their styles, their box's top-left
// corner at the origin; it is kept in the library's definitions.
export const ELEMENT_KIND = 'vexlo-element';
export const ELEMENT_LIMIT = 100;
export const ELEMENT_LAYER_LIMIT = 50;
const TEXT_LIMIT = 2000;
const POINT_LIMIT = 20000;
const COORDINATE_LIMIT = 1e6;

export interface LibraryElement {
  id: string;
  name: string;
  width: number;
  height: number;
  layers: Annotation[];
}

const isCoordinate = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v) && Math.abs(v) <= COORDINATE_LIMIT;
const pointOf = (v: Json | undefined): Point | null => (isRecord(v) && isCoordinate(v.x) && isCoordinate(v.y) ? { x: v.x, y: v.y } : null);
const textOf = (v: Json | undefined): string | null => (typeof v === 'string' && v.length <= TEXT_LIMIT ? v : null);

// An annotation as the library holds it, checked member by member: a
// library is the user's file, and what it holds reaches the canvas.
export function annotationOf(value: Json): Annotation | null {
  if (!isRecord(value)) return null;
  const style = styleOf(value.style);
  if (!style) return null;
  const angle = value.angle === undefined ? {} : isCoordinate(value.angle) && Math.abs(value.angle) <= Math.PI ? { angle: value.angle } : null;
  if (!angle) return null;
  const kind = value.kind;
  switch (kind) {
    case 'rect':
    case 'ellipse':
    case 'highlight':
    case 'blur':
    case 'pixelate':
    case 'spotlight':
    case 'speech': {
      const { x, y, width, height } = value;
      if (!isCoordinate(x) || !isCoordinate(y) || !isCoordinate(width) || !isCoordinate(height) || width < 0 || height < 0) return null;
      if (kind !== 'speech') return { kind, x, y, width, height, style, ...angle };
      const text = textOf(value.text);
      return text === null ? null : { kind, x, y, width, height, text, style, ...angle };
    }
    case 'line':
    case 'arrow': {
      const a = pointOf(value.a), b = pointOf(value.b);
      return a && b ? { kind, a, b, style, ...angle } : null;
    }
    case 'freehand': {
      if (!Array.isArray(value.points) || value.points.length > POINT_LIMIT) return null;
      const points = value.points.map(pointOf);
      return points.every((p) => p !== null) ? { kind, points: points as Point[], style, ...angle } : null;
    }
    case 'text': {
      const at = pointOf(value.at), text = textOf(value.text);
      return at && text !== null ? { kind, at, text, style, ...angle } : null;
    }
    case 'step': {
      const at = pointOf(value.at);
      return at && Number.isInteger(value.n) && (value.n as number) >= 1 && (value.n as number) <= 9999 ? { kind, at, n: value.n as number, style, ...angle } : null;
    }
    case 'sticker': {
      const at = pointOf(value.at);
      return at && typeof value.glyph === 'string' && value.glyph.length <= 16 ? { kind, at, glyph: value.glyph, style, ...angle } : null;
    }
    default:
      return null;
  }
}

function elementOf(value: Json): LibraryElement | null {
  if (!isRecord(value) || value.kind !== ELEMENT_KIND) return null;
  const { id, name, width, height, layers } = value;
  if (typeof id !== 'string' || typeof name !== 'string' || !isCoordinate(width) || !isCoordinate(height)) return null;
  if (!Array.isArray(layers) || layers.length === 0 || layers.length > ELEMENT_LAYER_LIMIT) return null;
  const read = layers.map(annotationOf);
  if (!read.every((a) => a !== null)) return null;
  return { id, name: name.slice(0, 200), width, height, layers: read as Annotation[] };
}

// The elements of the library, newest first; entries this page cannot
// read are left out (and kept in the file).
export function elementsOf(library: Library): LibraryElement[] {
  return library.definitions.map(elementOf).filter((e): e is LibraryElement => e !== null).reverse();
}

// The library with `layers` kept as a new element named `name`; the oldest
// elements go past the limit, other definitions stay.
export function withElement(library: Library, layers: readonly Annotation[], name: string, id: string): Library {
  if (layers.length === 0 || layers.length > ELEMENT_LAYER_LIMIT) return library;
  let x0 = Infinity, y0 = Infinity, x1 = -Infinity, y1 = -Infinity;
  for (const a of layers) {
    const r = bounds(a);
    x0 = Math.min(x0, r.x), y0 = Math.min(y0, r.y), x1 = Math.max(x1, r.x + r.width), y1 = Math.max(y1, r.y + r.height);
  }
  const element = {
    kind: ELEMENT_KIND, id, name: name.slice(0, 200), width: x1 - x0, height: y1 - y0,
    layers: layers.map((a) => moved(a, -x0, -y0)),
  } as unknown as Json;
  const elements = library.definitions.filter((d) => elementOf(d) !== null);
  const drop = new Set(elements.slice(0, Math.max(0, elements.length + 1 - ELEMENT_LIMIT)));
  return { ...library, definitions: [...library.definitions.filter((d) => !drop.has(d)), element] };
}

export function withoutElement(library: Library, id: string): Library {
  return { ...library, definitions: library.definitions.filter((d) => elementOf(d)?.id !== id) };
}

// The element's annotations placed with its centre at `at`.
export function placedElement(element: LibraryElement, at: Point): Annotation[] {
  return element.layers.map((a) => moved(a, at.x - element.width / 2, at.y - element.height / 2));
}
