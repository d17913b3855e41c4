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
// route breaks them into, shrunk as it shrinks them. A style the painter
// does not draw (the extended layout) gives no pictures at all, so the
// compositor refuses the caption track and the export takes Compatible.
import { activeSequence, sequenceTracks, type ClipRecord, type Json, type NleDocument, type Obj } from './document';
import { captionClips, type Cue } from './captions';
import type { CaptionStyle, CuePainter, CueWord, Picture } from './reels-rasters';
import { intervalRasters, paintedIntervals } from './caption-word-rasters';
import { styledCue } from './caption-styled-cue';
import { captionBaseWeight } from './caption-word-styles';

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

// Why the painter cannot draw a caption style as the Compatible route
// would; null when it can.
export function unpaintedStyle(style: Obj): string | null {
  return style.extendedStyle === true ? 'extendedStyle' : null;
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
// layout's size, colours and box as the subtitle file writes them (its
// font bold unless the style gives a weight, its box alpha to the 1/255).
function painterStyle(style: Obj, scale: number): CaptionStyle {
  const hex = colour(style.backgroundColor, '#111513');
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const radius = num(style.boxRadius, 18, -Infinity, Infinity);
  const alpha = Math.round((1 - num(style.backgroundOpacity, 0.72, 0, 1)) * 255);
  return {
    position: 'bottom',
    fontSize: num(style.fontSize, 48, 12, 160) * scale,
    color: colour(style.textColor, '#ffffff'),
    uppercase: false,
    background: `rgba(${r}, ${g}, ${b}, ${(255 - alpha) / 255})`,
    padding: Math.min(53.333, Math.max(1, (radius * 2) / 3)) * scale,
    radius: Math.max(0, radius) * scale,
    look: 'subtitle',
    fontFamily: 'Arial',
    weight: 'fontWeight' in style ? captionBaseWeight(style) : 700,
  };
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
export async function editorCaptionRasters(doc: NleDocument, size: OutputSize, read: CueReader, paint: CuePainter): Promise<Obj[] | null> {
  if (!sequenceTracks(doc).some((t) => t.kind === 'caption')) return null;
  const seq = activeSequence(doc);
  const scale = Math.min(size.width / seq.width, size.height / seq.height);
  const out: Obj[] = [];
  for (const { clip, path, style } of shownCaptionClips(doc)) {
    if (unpaintedStyle(style) !== null) return null;
    const look = painterStyle(style, scale);
    // A picture's bottom is its last line's box's: the padding below the
    // text's bottom, which the subtitle file places at the anchor.
    const anchorY = size.height * (1 - num(style.bottomOffset, 0.08, 0, 0.45)) + (look.padding ?? 0);
    look.frame = { width: size.width, bottom: anchorY };
    const clear = { ...look, background: 'rgba(0, 0, 0, 0)' };
    const widthShare = num(style.maxWidth, 0.72, 0.2, 0.96);
    const maxWidth = Math.floor(widthShare * size.width);
    const [fontSize, lineWidth] = [num(style.fontSize, 48, 12, 160), widthShare * seq.width];
    // A cue whose words are restyled comes in its lines already broken,
    // and shrunk as a whole to fit them.
    const painter = (fontScale: number | null) => (words: CueWord[], noBox = false) => {
      const chosen = noBox ? clear : look;
      return fontScale === null ? paint(words, chosen, maxWidth) : paint(words, { ...chosen, fontSize: chosen.fontSize * fontScale }, size.width);
    };
    const activeColour = colour(style.activeWordColor, '#C4DF68');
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
      const styled = styledCue(style, cue.id || `caption-${n}`, shown, fontSize, lineWidth);
      const words = styled?.words ?? cueWords(style.uppercase === true ? shown.toUpperCase() : shown);
      const place = { clipId: clip.id, ageStartUs, ageEndUs, speed, motion };
      const cueRasters: Obj[] = [];
      const once = paintedOnce(painter(styled?.fontScale ?? null));
      for (const interval of paintedIntervals(cue, style, [startUs, endUs], at)) {
        const rasters = intervalRasters(words, interval, once, size, anchorY, activeColour, place);
        if (rasters === null) return null;
        for (const r of rasters) mergedInto(cueRasters, r);
      }
      out.push(...cueRasters);
    }
  }
  return out;
}
