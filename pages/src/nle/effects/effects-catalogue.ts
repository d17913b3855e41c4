// The effect kinds a person can put on a clip and the parameters each has:
// their controls, the defaults the renderer falls back to and the ranges it
// clamps to, so that what the inspector offers is what the export draws.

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

export const BACKGROUND_TYPES = ['sequence', 'gradient', 'blur', 'color', 'image', 'video'] as const;
export const BORDER_STYLES = ['light-glass', 'liquid-glass', 'dark-glass', 'watercolor'] as const;
export const WEBCAM_POSITIONS = [
  'bottom-right', 'bottom-left', 'top-right', 'top-left', 'top', 'bottom', 'left', 'right', 'center',
] as const;
export const BLEND_MODES = ['normal', 'screen', 'multiply', 'exclusion', 'difference', 'invert-lightness'] as const;

const gradient = { key: 'backgroundType', values: ['gradient'] };
// The background and the webcam frame are drawn from their values alone:
// one route reads them once for the whole clip, the other refuses them keyed.
const still = { animatable: false, keyColumn: true };
const border = { key: 'borderEnabled', values: [true] };

export const EFFECTS: readonly EffectEntry[] = [
  {
    kind: 'background',
    params: [
      bool('enabled', true),
      choice('backgroundType', 'sequence', BACKGROUND_TYPES),
      colour('color', '#d9eee3', { when: { key: 'backgroundType', values: ['color'] } }),
      colour('gradientStart', '#d8efe4', { when: gradient }),
      colour('gradientEnd', '#b8c9ff', { when: gradient }),
      num('gradientAngle', 135, 0, 360, 1, { when: gradient, ...still }),
      num('backgroundBlur', 0, 0, 8, 0.1, { when: { key: 'backgroundType', values: ['blur'] }, ...still }),
      num('padding', 0.04, 0, 0.2, 0.005, still),
      num('radius', 12.5, 0, 200, 0.5, still),
      num('shadow', 67, 0, 100, 1, still),
      bool('borderEnabled', false),
      choice('borderStyle', 'light-glass', BORDER_STYLES, { when: border }),
      num('borderWidth', 16, 0, 64, 1, { when: border, ...still }),
    ],
  },
  {
    kind: 'zoom',
    params: [
      num('scale', 1, 1, 10, 0.05),
      num('zoomStrength', 1, 0, 2, 0.05, still),
      num('centerX', 0.5, 0, 1, 0.01),
      num('centerY', 0.5, 0, 1, 0.01),
    ],
  },
  {
    kind: 'cursor',
    params: [
      bool('showCursor', true),
      num('scale', 1.65, 0.5, 10, 0.05),
      num('smoothing', 67, 0, 100, 1),
      num('motionBlur', 0.4, 0, 2, 0.05),
      bool('sway', false),
      num('swayAmount', 0.4, 0, 2, 0.05, { when: { key: 'sway', values: [true] } }),
    ],
  },
  {
    kind: 'click',
    params: [
      bool('clicksEnabled', true),
      colour('color', '#71ad91'),
      num('bounce', 35, 0, 100, 1),
      num('speed', 100, 50, 250, 1),
      bool('magnify', false),
    ],
  },
  {
    kind: 'webcam',
    params: [
      bool('show', true),
      choice('position', 'bottom-right', WEBCAM_POSITIONS),
      bool('customPosition', false),
      num('customX', 0.85, 0, 1, 0.01, { when: { key: 'customPosition', values: [true] }, ...still }),
      num('customY', 0.85, 0, 1, 0.01, { when: { key: 'customPosition', values: [true] }, ...still }),
      num('size', 24, 5, 70, 1, still),
      num('margin', 24, 0, 240, 1, still),
      num('radius', 100, 0, 240, 1, still),
      num('shadow', 36, 0, 100, 1, still),
      choice('footage', 'none', ['none', 'glass', 'soft']),
      bool('reactsToZoom', true),
      bool('mirror', true),
    ],
  },
];

// The fonts the program ships, which the export draws text overlays with.
export const FONT_FAMILIES = [
  'Inter Tight', 'Caveat', 'Comfortaa', 'Cormorant', 'Dela Gothic One', 'Geologica', 'Golos Text', 'Manrope', 'Montserrat', 'Nunito',
  'Onest', 'Oswald', 'Pacifico', 'Playfair Display', 'Rubik', 'Rubik Mono One', 'Russo One', 'Tektur', 'Unbounded', 'Yeseva One',
] as const;

// A text overlay is a "custom" effect whose role names it; its clip sits on
// an overlay track.
export const TEXT_OVERLAY: EffectEntry = {
  kind: 'textOverlay',
  params: [
    { key: 'text', kind: 'text', default: '' },
    choice('fontFamily', 'Inter Tight', FONT_FAMILIES),
    num('fontWeight', 700, 100, 900, 100, { animatable: false }),
    num('fontSize', 64, 8, 320, 1, { animatable: false }),
    colour('color', '#ffffff'),
    num('x', 0.5, 0, 1, 0.01, { animatable: false }),
    num('y', 0.5, 0, 1, 0.01, { animatable: false }),
    // A backing by default, as under captions: white letters alone vanish
    // on a light recording.
    num('backgroundOpacity', 0.72, 0, 1, 0.05, { animatable: false }),
  ],
};

// A caption clip's look: the keys its caption effect holds, with the
// defaults and limits the subtitle writer and the compositor's painter read
// them with. Captions are not keyed. The keys of the extended layout show
// while it is on; the plain path's height only while it is off.
const extended = { when: { key: 'extendedStyle', values: [true] }, animatable: false };
const softShadow = { when: { key: 'shadowEnabled', values: [true] }, animatable: false };
const fixed = { animatable: false };
export const CAPTION_FAMILIES = ['Arial', 'Georgia', 'Segoe UI', 'Consolas', ...FONT_FAMILIES] as const;
export const CAPTION_STYLE: EffectEntry = {
  kind: 'caption',
  params: [
    bool('visible', true),
    num('fontSize', 48, 12, 160, 1, fixed),
    colour('textColor', '#ffffff'),
    colour('backgroundColor', '#111513'),
    num('backgroundOpacity', 0.72, 0, 1, 0.01, fixed),
    num('boxRadius', 18, 0, 80, 1, fixed),
    num('maxWidth', 0.72, 0.2, 0.96, 0.01, fixed),
    num('rows', 2, 1, 4, 1, fixed),
    num('bottomOffset', 0.08, 0, 0.45, 0.01, { when: { key: 'extendedStyle', values: [false] }, animatable: false }),
    choice('animation', 'fade', ['fade', 'slide', 'pop', 'none']),
    choice('wordAnimation', 'none', ['none', 'pop', 'karaoke', 'highlight']),
    colour('activeWordColor', '#C4DF68'),
    bool('uppercase', false),
    num('shadowOpacity', 1, 0, 1, 0.01, fixed),
    bool('extendedStyle', false),
    choice('fontFamily', 'Arial', CAPTION_FAMILIES, extended),
    choice('horizontalAlign', 'center', ['left', 'center', 'right'], extended),
    choice('verticalAlign', 'bottom', ['top', 'middle', 'bottom'], extended),
    bool('regionBounded', false, extended),
    num('positionX', 0.5, 0, 1, 0.01, extended),
    num('positionY', 0.92, 0, 1, 0.01, extended),
    num('offsetX', 0, -8192, 8192, 1, extended),
    num('offsetY', 0, -8192, 8192, 1, extended),
    bool('outlineEnabled', true, extended),
    num('outlineWidth', 0, 0, 16, 0.5, extended),
    colour('outlineColor', '#000000', extended),
    bool('backgroundEnabled', true, extended),
    num('textShadow', 0, 0, 20, 0.5, extended),
    bool('shadowEnabled', false, extended),
    colour('shadowColor', '#000000', extended),
    num('shadowAngle', 45, 0, 360, 1, softShadow),
    num('shadowDistance', 4, 0, 200, 1, softShadow),
    num('shadowBlur', 6, 0, 100, 1, softShadow),
    { key: 'textOverride', kind: 'text', default: '', emptyIsNone: true, ...extended },
  ],
};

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

// Words older projects stored for a choice, read as the renderers read them.
const OLD_CHOICE_WORDS: { [key: string]: { [word: string]: string } } = { borderStyle: { black: 'dark-glass' } };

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
      const word = typeof value === 'string' ? (OLD_CHOICE_WORDS[field.key]?.[value] ?? value) : value;
      return typeof word === 'string' && field.choices?.includes(word) ? word : field.default;
    }
    case 'text':
      return typeof value === 'string' ? value : field.default;
  }
}
