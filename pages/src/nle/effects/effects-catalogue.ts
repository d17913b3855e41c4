// The effect kinds a person can put on a clip and the parameters each has:
// their controls, the defaults the renderer falls back to and the ranges it
// clamps to, so that what the inspector offers is what the export draws.
// The keys, defaults, ranges, choices and keyable marks come from the native
// effect tables (effect-tables.ts is generated from them); this file says
// only how the inspector shows them.
import { EFFECT_TABLES, type TableEntry } from './effect-tables';

export type ParamKind = 'number' | 'boolean' | 'colour' | 'choice' | 'text';

export interface ParamField {
  key: string;
  kind: ParamKind;
  default: number | boolean | string;
  min?: number;
  max?: number;
  step?: number;
  choices?: readonly string[];
  // Only shown while another parameter has one of these values.
  when?: { key: string; values: readonly (string | boolean)[] };
  // Whether a keyframe lane may animate it: only what every export route
  // that admits the keyed effect draws as it changes.
  animatable?: boolean;
  // A number no key animates, in an effect whose rows line up with keyed
  // ones: its key's place stays empty.
  keyColumn?: boolean;
  // A text whose emptiness is stored as no value: an empty one would mean
  // something (a caption's override would blank every cue).
  emptyIsNone?: boolean;
  // Words older projects stored for a choice, read as the renderers read them.
  alias?: { readonly [word: string]: string };
}

export interface EffectEntry {
  kind: string;
  params: readonly ParamField[];
}

const num = (key: string, def: number, min: number, max: number, step: number, extra: Partial<ParamField> = {}): ParamField => ({
  key, kind: 'number', default: def, min, max, step, animatable: true, ...extra,
});
const bool = (key: string, def: boolean, extra: Partial<ParamField> = {}): ParamField => ({ key, kind: 'boolean', default: def, ...extra });
const colour = (key: string, def: string, extra: Partial<ParamField> = {}): ParamField => ({ key, kind: 'colour', default: def, ...extra });
const choice = (key: string, def: string, choices: readonly string[], extra: Partial<ParamField> = {}): ParamField => ({
  key, kind: 'choice', default: def, choices, ...extra,
});

export const BLEND_MODES = ['normal', 'screen', 'multiply', 'exclusion', 'difference', 'invert-lightness'] as const;

// The fonts the program ships, which the export draws text overlays with.
export const FONT_FAMILIES = [
  'Inter Tight', 'Caveat', 'Comfortaa', 'Cormorant', 'Dela Gothic One', 'Geologica', 'Golos Text', 'Manrope', 'Montserrat', 'Nunito',
  'Onest', 'Oswald', 'Pacifico', 'Playfair Display', 'Rubik', 'Rubik Mono One', 'Russo One', 'Tektur', 'Unbounded', 'Yeseva One',
] as const;

type When = NonNullable<ParamField['when']>;

// How the inspector shows one kind's table: the entries the editor sets by
// itself (names, links, numbers a person does not tune), each number's
// step, the entries shown only while another has some value, and a text
// offered as a choice among given words.
interface Look {
  hidden?: readonly string[];
  steps?: { readonly [key: string]: number };
  when?: { readonly [key: string]: When };
  offeredAs?: { readonly [key: string]: readonly string[] };
  // Whether the kind's rows line up with keyed ones: a number no key
  // animates keeps its key's place empty.
  keyColumns?: boolean;
  // Whether an entry shown only while another has some value is marked as
  // one no key animates, whatever its kind of value.
  unkeyedWhenShown?: boolean;
  // Texts whose emptiness is stored as no value.
  emptyIsNone?: readonly string[];
}

export const CAPTION_FAMILIES = ['Arial', 'Georgia', 'Segoe UI', 'Consolas', ...FONT_FAMILIES] as const;
const extendedOn = { key: 'extendedStyle', values: [true] };
const softShadowOn = { key: 'shadowEnabled', values: [true] };
// The caption keys that count only on the extended layout.
const CAPTION_EXTENDED_KEYS = [
  'fontFamily', 'horizontalAlign', 'verticalAlign', 'regionBounded', 'positionX', 'positionY', 'offsetX', 'offsetY',
  'outlineEnabled', 'outlineWidth', 'outlineColor', 'backgroundEnabled', 'textShadow', 'shadowEnabled', 'shadowColor',
  'textOverride',
];
const gradient = { key: 'backgroundType', values: ['gradient'] };
const border = { key: 'borderEnabled', values: [true] };
const customPlace = { key: 'customPosition', values: [true] };

// The background and the webcam frame are drawn from their values alone:
// one route reads them once for the whole clip, the other refuses them
// keyed (their tables mark them not keyable).
const LOOKS: { readonly [kind: string]: Look } = {
  background: {
    hidden: ['backgroundValue'],
    steps: { gradientAngle: 1, backgroundBlur: 0.1, padding: 0.005, radius: 0.5, shadow: 1, borderWidth: 1 },
    when: {
      color: { key: 'backgroundType', values: ['color'] },
      gradientStart: gradient,
      gradientEnd: gradient,
      gradientAngle: gradient,
      backgroundBlur: { key: 'backgroundType', values: ['blur'] },
      borderStyle: border,
      borderWidth: border,
    },
    keyColumns: true,
  },
  zoom: { steps: { scale: 0.05, zoomStrength: 0.05, centerX: 0.01, centerY: 0.01 }, keyColumns: true },
  cursor: {
    hidden: ['telemetryAssetId', 'style'],
    steps: { scale: 0.05, smoothing: 1, motionBlur: 0.05, swayAmount: 0.05 },
    when: { swayAmount: { key: 'sway', values: [true] } },
    keyColumns: true,
  },
  click: {
    hidden: ['telemetryAssetId', 'style', 'effectScale', 'effectOpacity', 'effectDurationMs'],
    steps: { bounce: 1, speed: 1 },
    keyColumns: true,
  },
  webcam: {
    hidden: ['aspectRatio'],
    steps: { customX: 0.01, customY: 0.01, size: 1, margin: 1, radius: 1, shadow: 1 },
    when: { customX: customPlace, customY: customPlace },
    keyColumns: true,
  },
  textOverlay: {
    steps: { fontWeight: 100, fontSize: 1, x: 0.01, y: 0.01, backgroundOpacity: 0.05 },
    offeredAs: { fontFamily: FONT_FAMILIES },
  },
  // A caption clip's look. Captions are not keyed. The keys of the extended
  // layout show while it is on, the plain path's height only while it is
  // off, and the soft shadow's while it is on.
  caption: {
    steps: {
      fontSize: 1, backgroundOpacity: 0.01, boxRadius: 1, maxWidth: 0.01, rows: 1, bottomOffset: 0.01, shadowOpacity: 0.01,
      positionX: 0.01, positionY: 0.01, offsetX: 1, offsetY: 1, outlineWidth: 0.5, textShadow: 0.5, shadowAngle: 1,
      shadowDistance: 1, shadowBlur: 1,
    },
    when: {
      bottomOffset: { key: 'extendedStyle', values: [false] },
      ...Object.fromEntries(CAPTION_EXTENDED_KEYS.map((key) => [key, extendedOn])),
      ...Object.fromEntries(['shadowAngle', 'shadowDistance', 'shadowBlur'].map((key) => [key, softShadowOn])),
    },
    offeredAs: { fontFamily: CAPTION_FAMILIES },
    unkeyedWhenShown: true,
    emptyIsNone: ['textOverride'],
  },
};

// A number the inspector was given no step for moves by a hundredth of its
// range, or by one over a wide range.
function stepOf(entry: TableEntry): number {
  const span = (entry.max ?? 0) - (entry.min ?? 0);
  return span >= 100 ? 1 : span / 100;
}

function fieldOf(entry: TableEntry, look: Look): ParamField | undefined {
  if (entry.type === 'copied' || look.hidden?.includes(entry.key)) return undefined;
  const when = look.when?.[entry.key];
  const extra: Partial<ParamField> = when ? { when, ...(look.unkeyedWhenShown ? { animatable: false } : {}) } : {};
  const def = entry.default as never;
  switch (entry.type) {
    case 'number': {
      const keyable = entry.keyable === true;
      if (!keyable && look.keyColumns) extra.keyColumn = true;
      return num(entry.key, def, entry.min ?? 0, entry.max ?? 0, look.steps?.[entry.key] ?? stepOf(entry), { animatable: keyable, ...extra });
    }
    case 'boolean':
      return bool(entry.key, def, extra);
    case 'colour':
      return colour(entry.key, def, extra);
    case 'choice':
      return choice(entry.key, def, entry.choices ?? [], entry.alias ? { alias: entry.alias, ...extra } : extra);
    case 'text': {
      const words = look.offeredAs?.[entry.key];
      if (words) return choice(entry.key, def, words, extra);
      return { key: entry.key, kind: 'text', default: def, ...(look.emptyIsNone?.includes(entry.key) ? { emptyIsNone: true } : {}), ...extra };
    }
  }
}

function entryOf(kind: string): EffectEntry {
  const table = EFFECT_TABLES[kind] ?? [];
  const look = LOOKS[kind] ?? {};
  return { kind, params: table.map((e) => fieldOf(e, look)).filter((f): f is ParamField => f !== undefined) };
}

export const EFFECTS: readonly EffectEntry[] = ['background', 'zoom', 'cursor', 'click', 'webcam'].map(entryOf);

// A text overlay is a "custom" effect whose role names it; its clip sits on
// an overlay track.
export const TEXT_OVERLAY: EffectEntry = entryOf('textOverlay');

// A caption clip's look: the keys its caption effect holds, with the
// defaults and limits the subtitle writer reads them with and the
// compositor's painter draws them with.
export const CAPTION_STYLE: EffectEntry = entryOf('caption');

// The catalogue entry of a stored effect: by its kind, or a custom effect by its role.
export function effectEntry(kind: string, role?: unknown): EffectEntry | undefined {
  if (kind === 'custom' && role === TEXT_OVERLAY.kind) return TEXT_OVERLAY;
  if (kind === CAPTION_STYLE.kind) return CAPTION_STYLE;
  return EFFECTS.find((e) => e.kind === kind);
}

// The parameters a new effect starts with: every default the kind has, so
// that the document says what is drawn rather than leaving it to fallbacks.
export function defaultParameters(kind: string): { [key: string]: number | boolean | string } {
  const out: { [key: string]: number | boolean | string } = {};
  for (const p of effectEntry(kind)?.params ?? []) out[p.key] = p.default;
  return out;
}

// A parameter's stored value as its control shows it: the renderer's own
// reading (a number clamped into range, a colour of "#" and six hex digits,
// a choice among its values), else the default.
export function shownValue(field: ParamField, value: unknown): number | boolean | string {
  switch (field.kind) {
    case 'number':
      if (typeof value !== 'number' || !Number.isFinite(value)) return field.default;
      return Math.min(field.max ?? value, Math.max(field.min ?? value, value));
    case 'boolean':
      return typeof value === 'boolean' ? value : field.default;
    case 'colour':
      return typeof value === 'string' && /^#[0-9a-fA-F]{6}$/.test(value) ? value : field.default;
    case 'choice': {
      const word = typeof value === 'string' ? (field.alias?.[value] ?? value) : value;
      return typeof word === 'string' && field.choices?.includes(word) ? word : field.default;
    }
    case 'text':
      return typeof value === 'string' ? value : field.default;
  }
}
