// The user's own library, shared by every editor window through the native
// side: here, the style presets the user keeps for the annotation kinds.
// Members this page does not use are carried as they were.
import type { Json } from '../bridge';
import type { Kind, Style } from '../annotate/annotations';
import { compatibleStyle } from '../annotate/annotations';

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

function presetOf(value: Json): StylePreset | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null;
  const { id, kind, style } = value as Record<string, Json>;
  if (typeof id !== 'string' || typeof kind !== 'string' || !style || typeof style !== 'object' || Array.isArray(style)) return null;
  const s = style as Record<string, Json>;
  if (!isColour(s.color) || !isColour(s.textColor) || !isColour(s.fill) || !isColour(s.outline) || !isNumber(s.width) || !isNumber(s.size))
    return null;
  return { id, kind: kind as Kind, style: { color: s.color as string, width: s.width as number, textColor: s.textColor as string,
    size: s.size as number, fill: s.fill as string, outline: s.outline as string,
    ...(typeof s.head === 'string' ? { head: s.head } : {}), ...(typeof s.font === 'string' ? { font: s.font } : {}) } };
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
