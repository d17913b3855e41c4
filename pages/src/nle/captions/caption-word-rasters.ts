// The pictures of a caption cue's word animation for the compositor: the
// cue cut into its word intervals, each painted with its lit words, and a
// popping word drawn alone over its interval's picture, grown and shrunk
// back by the compositor as it starts. With words staggered, each started
// word is a picture of its own over the cue's box, entering with the
// style's motion from its own start. The colours, timings and growth are
// those of the subtitle writer of the Compatible route.
import type { Obj } from '../document/document';
import type { Cue } from './captions';
import type { CueWord, Picture } from '../reels/reels-rasters';
import { captionTextWidth } from './caption-word-styles';
import { lit, ownWordTimes, proportionalWordTimes, wordIntervals, type WordAnimation, type WordInterval } from './caption-word-intervals';

// The word animation the painter draws; null for none (any other text
// counts as none, as in the subtitle writer).
function wordAnimationOf(style: Obj): WordAnimation | 'pop' | null {
  const a = style.wordAnimation;
  return a === 'highlight' || a === 'karaoke' || a === 'pop' ? a : null;
}

export interface PaintedInterval {
  startUs: number;
  endUs: number;
  lights: (index: number) => boolean;
  // The word that pops in this interval, drawn by a picture of its own.
  pops: number | null;
  // With words staggered, the timeline start of each word started by the
  // interval's start: each is drawn by a picture of its own, entering from
  // that start, over the cue's box; null when the cue is drawn whole.
  staggered: number[] | null;
}

// The times at which a cue is painted, each with the words it lights or
// pops: the whole window lighting none, or one interval per stretch of a
// constant active word, timed by the cue's own word timings or else by the
// words' lengths, mapped to the timeline.
export function paintedIntervals(cue: Cue, style: Obj, window: [number, number], at: (us: number) => number): PaintedInterval[] {
  const animation = wordAnimationOf(style);
  const stagger = style.wordStagger === 'word';
  if (animation === null && !stagger) return [{ startUs: window[0], endUs: window[1], lights: () => false, pops: null, staggered: null }];
  const words = cue.text.trim().split(/\s+/u);
  const own = ownWordTimes(cue.startUs, cue.endUs, words.length, cue.words);
  const times = (own ?? proportionalWordTimes(cue.startUs, cue.endUs, words)).map(([s, e]): [number, number] => [at(s), at(e)]);
  return wordIntervals(window[0], window[1], times).map((interval: WordInterval) => ({
    startUs: interval.startUs,
    endUs: interval.endUs,
    lights: (index: number) => animation !== null && animation !== 'pop' && lit(animation, interval, index),
    pops: animation === 'pop' ? interval.activeWord : null,
    staggered: stagger ? times.filter(([s]) => s <= interval.startUs).map(([s]) => s) : null,
  }));
}

// How far a popping word grows: more for a short word, at most 15 %, to
// the tenth of a percent the subtitle file writes.
export function popPeak(word: string): number {
  const advance = captionTextWidth(word);
  return advance > 0 ? Math.round(1000 * (1 + Math.min(0.15, 0.252 / advance))) / 1000 : 1;
}

// A pop lasts 120 ms of playing: growing for the first half, shrinking back
// for the second.
const POP_US = 120_000;
// The longest pop the compositor takes (on a clip played 8 times as fast
// or more, the pop runs shorter than it should).
const MAX_POP_US = 1_000_000;
// The caption pictures the compositor draws at any instant.
const MAX_LAYERS = 16;

export interface CuePlace {
  clipId: string;
  ageStartUs: number;
  ageEndUs: number;
  speed: number;
  motion: Obj;
}

type Paint = (words: CueWord[], clear?: boolean) => Picture;

// Where a cue's picture lies on the frame, and the point its motion scales
// it about.
export type Placer = (picture: Picture) => { x: number; y: number; pivot: number[] };

// The plain layout's place: centred, its bottom at `anchorY`, kept inside
// the frame; scaled about its centre.
export function bottomCentred(size: { width: number; height: number }, anchorY: number): Placer {
  return (p) => {
    const x = Math.round((size.width - p.width) / 2);
    const y = Math.min(size.height - p.height, Math.max(0, Math.round(anchorY - p.height)));
    return { x, y, pivot: [x + p.width / 2, y + p.height / 2] };
  };
}

// A word without its own box, and a word neither drawn nor boxed: words
// of another picture keep only their room in this one.
function bare(w: CueWord): CueWord {
  const { background: _, ...rest } = w;
  return rest;
}
const unseen = (w: CueWord): CueWord => ({ ...bare(w), hidden: true });

// The rasters of one painted interval of a cue: its picture, and over it
// the popping word alone; with words staggered, the cue's box and over it
// each started word alone. Null when a picture does not fit the frame.
export function intervalRasters(words: CueWord[], interval: PaintedInterval, paint: Paint,
                                size: { width: number; height: number }, place: Placer, activeColour: string, cue: CuePlace): Obj[] | null {
  const lit = (w: CueWord, i: number) => (interval.lights(i) ? { ...w, color: activeColour } : w);
  const starts = interval.staggered;
  // A staggered word's box enters with it; a popping word's stays behind
  // it, unmoved.
  const picture = paint(words.map((w, i) => (starts !== null ? unseen(w) : interval.pops === i ? { ...w, hidden: true } : lit(w, i))));
  if (picture.width > size.width || picture.height > size.height) return null;
  const { x, y, pivot } = place(picture);
  const raster = (p: Picture, ageStartUs = cue.ageStartUs): Obj => ({
    clipId: cue.clipId, startUs: interval.startUs, endUs: interval.endUs, ageStartUs, ageEndUs: cue.ageEndUs,
    speed: cue.speed, animation: cue.motion.entry, pivot, rect: [x, y, p.width, p.height], png: p.png, motion: cue.motion,
  });
  // A word alone on a clear picture the size of the cue's, so that it lies
  // where it lies in the cue.
  const alone = (i: number, word: CueWord) => {
    const p = paint(words.map((w, k) => (k === i ? word : unseen(w))), true);
    return p.width === picture.width && p.height === picture.height ? p : null;
  };
  const popping = (i: number, ageStartUs?: number) => {
    const p = alone(i, { ...bare(words[i]), color: activeColour });
    if (p === null) return null;
    const box = picture.words?.[i] ?? { x: 0, y: 0, width: picture.width, height: picture.height };
    const pop = { startUs: interval.startUs, peak: popPeak(words[i].text), pivot: [x + box.x + box.width / 2, y + box.y + box.height / 2], durationUs: Math.min(MAX_POP_US, POP_US * cue.speed) };
    return { ...raster(p, ageStartUs), pop };
  };
  const out = [raster(picture)];
  if (starts === null) {
    if (interval.pops === null) return out;
    const pop = popping(interval.pops);
    return pop === null ? null : [...out, pop];
  }
  // Each word enters from its own start.
  const entering = (i: number): (Obj | null)[] => {
    if (interval.pops !== i) {
      const p = alone(i, lit(words[i], i));
      return [p === null ? null : raster(p, starts[i])];
    }
    // A popping word's box enters under it, not popping.
    if (words[i].background === undefined) return [popping(i, starts[i])];
    const box = alone(i, { ...words[i], hidden: true });
    return [box === null ? null : raster(box, starts[i]), popping(i, starts[i])];
  };
  for (let i = 0; i < starts.length && i < words.length; ++i) {
    const rs = entering(i);
    if (rs.includes(null)) return null;
    out.push(...(rs as Obj[]));
  }
  // The box and every word drawn at once: the compositor draws at most 16.
  return out.length > MAX_LAYERS ? null : out;
}
