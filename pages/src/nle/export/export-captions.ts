// Editor captions for the program's own compositor, which draws captions
// only as pictures: every cue of each shown caption clip painted in the
// clip's style, placed on the output frame, timed on the timeline and given
// the style's entry and exit motion. A word animation takes one picture
// per word interval of its cue: lighting the spoken word (highlight) or
// every word spoken so far (karaoke), or leaving the spoken word out of it
// for a picture of that word alone over it, which the compositor grows and
// shrinks back as it starts (pop); staggered words enter one by one, each
// a picture of its own. Words restyled by the style's word styles and
// emphasis are painted in their own looks, in the lines the Compatible
// route breaks them into, shrunk as it shrinks them. An extended style is
// painted in its own font, outline and shadows, its block of lines aligned
// to its anchor, its restyled words in the weights its font has.
import { activeSequence, sequenceTracks, type ClipRecord, type Json, type NleDocument, type Obj } from '../document/document';
import { captionClips, type Cue } from '../captions/captions';
import type { CaptionStyle, CuePainter, CueWord, Picture } from '../reels/reels-rasters';
import { bottomCentred, intervalRasters, paintedIntervals, type Placer } from '../captions/caption-word-rasters';
import { extendedLayout, extendedLook, extendedPlacer, type ExtendedLayout } from '../captions/caption-extended-style';
import type { CaptionFonts } from '../captions/caption-fonts';
import { styledCue } from '../captions/caption-styled-cue';
import { captionBaseWeight, subtitleFill, wordWeights, type NearestWeight } from '../captions/caption-word-styles';
import { EFFECT_TABLES, type TableEntry } from '../effects/effect-tables';

// The cues of the caption document at a path of the package; null when the
// page cannot read it (the Compatible route reads it itself).
export type CueReader = (path: string) => Promise<Cue[] | null>;

const num = (v: Json | undefined, fallback: number, lo: number, hi: number) =>
  Math.min(hi, Math.max(lo, typeof v === 'number' && Number.isFinite(v) ? v : fallback));
const oneOf = <T extends string>(v: Json | undefined, allowed: readonly T[], fallback: T): T =>
  typeof v === 'string' && (allowed as readonly string[]).includes(v) ? (v as T) : fallback;
// Halves away from zero, as the program rounds.
const round = (x: number) => Math.sign(x) * Math.round(Math.abs(x));
const colour = (v: Json | undefined, fallback: string) => (typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v) ? v : fallback);

// A caption style's key read as the subtitle writer reads it: its default
// and range are the caption effect's table entry.
const captionEntry = (key: string): TableEntry => EFFECT_TABLES.caption.find((e) => e.key === key)!;
const styleNumber = (style: Obj, key: string) => {
  const entry = captionEntry(key);
  return num(style[key], entry.default as number, entry.min!, entry.max!);
};
const styleColour = (style: Obj, key: string) => colour(style[key], captionEntry(key).default as string);

const NEWER_MOTION_KEYS = [
  'animationDirection', 'animationDistance', 'animationDurationMs', 'animationEasing', 'animationOpacity',
  'animationScale', 'exitAnimation', 'exitDurationMs', 'wordStagger',
];

// The entry and exit motion a caption style asks for, every bad value at
// its default: the same record the subtitle writer of the Compatible route
// builds from the style.
export function captionMotion(style: Obj): Obj {
  const legacy = !NEWER_MOTION_KEYS.some((k) => k in style);
  const entry = oneOf(style.animation, ['pop', 'slide', 'none'] as const, 'fade');
  const exitKind = oneOf(style.exitAnimation, ['pop', 'slide', 'fade', 'none', 'auto'] as const, 'auto');
  const ms = (v: Json | undefined, fallback: number) =>
    typeof v === 'number' && Number.isFinite(v) ? round(Math.min(3000, Math.max(0, v))) * 1000 : fallback;
  return {
    legacy,
    entry,
    direction: oneOf(style.animationDirection, ['right', 'down', 'left'] as const, 'up'),
    distance: num(style.animationDistance, legacy ? 28 : 10, 0, 400),
    durationUs: ms(style.animationDurationMs, 180_000),
    easing: oneOf(style.animationEasing, ['back', 'linear', 'smooth'] as const, 'cubic'),
    fade: typeof style.animationOpacity === 'boolean' ? style.animationOpacity : true,
    fromScale: num(style.animationScale, 0.82, 0.1, 3),
    exit: exitKind === 'auto' ? (entry === 'none' ? 'none' : 'fade') : exitKind,
    exitUs: ms(style.exitDurationMs, 120_000),
    stagger: style.wordStagger === 'word',
  };
}

// A cue's words as the caption layout reads its text: lines split at line
// feeds, words at white space, the first word of every line after the
// first marked to open a line; blank lines give no words.
export function cueWords(text: string): CueWord[] {
  const words: CueWord[] = [];
  for (const line of text.split('\n')) {
    line.split(/\s+/u).filter((w) => w !== '').forEach((w, i) => {
      words.push(i === 0 && words.length > 0 ? { text: w, featured: false, lineStart: true } : { text: w, featured: false });
    });
  }
  return words;
}

interface ShownClip {
  clip: ClipRecord;
  path: string;
  style: Obj;
}

// The caption clips the export shows, in track order: a visible caption
// track (a soloed one while any track is soloed), a clip with an enabled
// caption effect whose style is not hidden, and a document path.
export function shownCaptionClips(doc: NleDocument): ShownClip[] {
  const solo = sequenceTracks(doc).some((t) => t.solo === true);
  const out: ShownClip[] = [];
  for (const { clip, path } of captionClips(doc, (t) => t.visible === true && (!solo || t.solo === true))) {
    const effects = (Array.isArray(clip.effects) ? clip.effects : []) as Obj[];
    const effect = effects.find((e) => e && e.kind === 'caption' && e.enabled === true);
    const style = (effect?.parameters ?? {}) as Obj;
    if (effect && style.visible !== false) out.push({ clip, path, style });
  }
  return out;
}

// The painter's style for a caption style at the output's scale: the plain
// layout's size, colours and box as the subtitle file writes them (its box
// alpha to the 1/255).
function plainStyle(style: Obj, scale: number): CaptionStyle {
  const radius = num(style.boxRadius, captionEntry('boxRadius').default as number, -Infinity, Infinity);
  return {
    position: 'bottom',
    fontSize: styleNumber(style, 'fontSize') * scale,
    color: styleColour(style, 'textColor'),
    uppercase: false,
    background: subtitleFill(styleColour(style, 'backgroundColor'), styleNumber(style, 'backgroundOpacity')),
    padding: Math.min(53.333, Math.max(1, (radius * 2) / 3)) * scale,
    radius: Math.max(0, radius) * scale,
  };
}

// The fonts of the system: nothing to load, the weight asked for drawn.
const systemFonts: CaptionFonts = async (_family, weight) => ({ weight });

interface ClipLook {
  look: CaptionStyle;
  place: Placer;
  // The text every cue shows instead of its own, when the style sets one.
  override: string | null;
  // The weight its font draws a restyled word in.
  nearest: NearestWeight;
}

const asAsked: NearestWeight = (w) => w;

// The weights of a shipped font a style's words may ask for, each face
// loaded to draw them, as the nearest weight of each.
async function shippedWeights(style: Obj, family: string, fonts: CaptionFonts): Promise<NearestWeight> {
  const faces = new Map<number, number>();
  for (const w of wordWeights(style)) faces.set(w, (await fonts(family, w)).weight);
  return (w) => faces.get(w) ?? w;
}

// How a clip's cues are painted and placed: the plain card bottom-centred,
// or the extended layout in its font (loaded first when the program ships
// it), its box left out when it has none.
async function clipLook(style: Obj, scale: number, size: OutputSize, seq: { width: number; height: number }, fonts: CaptionFonts): Promise<ClipLook> {
  const look = plainStyle(style, scale);
  if (style.extendedStyle !== true) {
    // In the subtitle file's font, bold unless the style gives a weight;
    // the picture's bottom is its last line's box's, the padding below the
    // text's bottom, which the subtitle file places at the anchor.
    const bottom = size.height * (1 - styleNumber(style, 'bottomOffset')) + (look.padding ?? 0);
    const weight = 'fontWeight' in style ? captionBaseWeight(style) : 700;
    const subtitle: CaptionStyle = { ...look, look: 'subtitle', fontFamily: 'Arial', weight, frame: { width: size.width, bottom } };
    return { look: subtitle, place: bottomCentred(size, bottom), override: null, nearest: asAsked };
  }
  const layout: ExtendedLayout = extendedLayout(style, seq.width, seq.height);
  const face = layout.shipped ? await fonts(layout.fontName, layout.weight) : { weight: layout.weight };
  const background = layout.boxDrawn ? look.background : 'rgba(0, 0, 0, 0)';
  const nearest = layout.shipped ? await shippedWeights(style, layout.fontName, fonts) : asAsked;
  return { look: { ...look, background, extended: extendedLook(layout, scale, face) }, place: extendedPlacer(layout, scale), override: layout.textOverride, nearest };
}

// A style's word animations, off when an override shows another number of
// words than the cue's own, whose times they follow.
function animatedStyle(style: Obj, cueText: string, override: string | null): Obj {
  if (override === null || cueWords(override).length === cueWords(cueText).length) return style;
  return { ...style, wordAnimation: 'none', wordStagger: 'none' };
}

export interface OutputSize {
  width: number;
  height: number;
}

// The painter asked once for each look of a cue's words: its word
// intervals show the same pictures again and again.
function paintedOnce(paint: (words: CueWord[], clear?: boolean) => Picture) {
  const kept = new Map<string, Picture>();
  return (words: CueWord[], clear = false) => {
    const key = JSON.stringify([words, clear]);
    const found = kept.get(key) ?? paint(words, clear);
    kept.set(key, found);
    return found;
  };
}

// A raster added to a cue's list, or its picture's raster that ends where
// it starts lengthened instead, so a picture shown through several word
// intervals (the box, a word entered) stays one layer. A pop starts where
// it is, and is never lengthened.
function mergedInto(list: Obj[], r: Obj) {
  const same = list.find((o) => o.png === r.png && o.endUs === r.startUs && o.ageStartUs === r.ageStartUs && !o.pop && !r.pop);
  if (same) same.endUs = r.endUs;
  else list.push(r);
}

// The export request's caption rasters of the document at the output size
// (an empty list when its caption tracks show nothing); null for a document
// without caption tracks, and when a caption document cannot be read or a
// style or a picture cannot be drawn by the compositor as the Compatible
// route would.
export async function editorCaptionRasters(doc: NleDocument, size: OutputSize, read: CueReader, paint: CuePainter,
                                           fonts: CaptionFonts = systemFonts): Promise<Obj[] | null> {
  if (!sequenceTracks(doc).some((t) => t.kind === 'caption')) return null;
  const seq = activeSequence(doc);
  const scale = Math.min(size.width / seq.width, size.height / seq.height);
  const out: Obj[] = [];
  for (const { clip, path, style } of shownCaptionClips(doc)) {
    let chosen: ClipLook;
    try {
      chosen = await clipLook(style, scale, size, seq, fonts);
    } catch {
      // Its font could not be had: another would not draw it as the export.
      return null;
    }
    const { look, place: placer, override, nearest } = chosen;
    const clear = { ...look, background: 'rgba(0, 0, 0, 0)' };
    const widthShare = styleNumber(style, 'maxWidth');
    const maxWidth = Math.floor(widthShare * size.width);
    const [fontSize, lineWidth] = [styleNumber(style, 'fontSize'), widthShare * seq.width];
    // A cue whose words are restyled comes in its lines already broken,
    // and shrunk as a whole to fit them.
    const painter = (fontScale: number | null) => (words: CueWord[], noBox = false) => {
      const chosen = noBox ? clear : look;
      // The extended layout is never drawn below 12 sequence pixels.
      const shrunk = (f: number) => Math.max(chosen.extended ? 12 * scale : 0, chosen.fontSize * f);
      return fontScale === null ? paint(words, chosen, maxWidth) : paint(words, { ...chosen, fontSize: shrunk(fontScale) }, size.width);
    };
    const activeColour = styleColour(style, 'activeWordColor');
    const motion = captionMotion(style);
    const speed = clip.speed || 1;
    const at = (us: number) => clip.timelineStartUs + round((us - clip.sourceStartUs) / speed);
    const cues = await read(path);
    if (cues === null) return null;
    for (const [n, cue] of cues.entries()) {
      const shown = cue.text.trim();
      if (cue.startUs < 0 || cue.endUs <= cue.startUs || !shown) continue;
      const [ageStartUs, ageEndUs] = [at(cue.startUs), at(cue.endUs)];
      const startUs = Math.max(ageStartUs, clip.timelineStartUs, 0);
      const endUs = Math.min(ageEndUs, clip.timelineStartUs + clip.durationUs, seq.durationUs);
      if (endUs <= startUs) continue;
      const text = override ?? shown;
      const styled = styledCue(style, cue.id || `caption-${n}`, shown, fontSize, lineWidth, nearest, override);
      const words = styled?.words ?? cueWords(style.uppercase === true ? text.toUpperCase() : text);
      if (words.length === 0) continue;
      const place = { clipId: clip.id, ageStartUs, ageEndUs, speed, motion };
      const cueRasters: Obj[] = [];
      const once = paintedOnce(painter(styled?.fontScale ?? null));
      for (const interval of paintedIntervals(cue, animatedStyle(style, shown, override), [startUs, endUs], at)) {
        const rasters = intervalRasters(words, interval, once, size, placer, activeColour, place);
        if (rasters === null) return null;
        for (const r of rasters) mergedInto(cueRasters, r);
      }
      out.push(...cueRasters);
    }
  }
  return out;
}
