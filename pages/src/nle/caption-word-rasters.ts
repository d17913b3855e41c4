// The pictures of a caption cue's word animation for the compositor: the
// cue cut into its word intervals, each painted with its lit words, and a
// popping word drawn alone over its interval's picture, grown and shrunk
// back by the compositor as it starts. The colours, timings and growth are
// those of the subtitle writer of the Compatible route.
import type { Obj } from './document';
import type { Cue } from './captions';
import type { OutputSize } from './export-captions';
import type { CueWord, Picture } from './reels-rasters';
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
}

// The times at which a cue is painted, each with the words it lights or
// pops: the whole window lighting none, or one interval per stretch of a
// constant active word, timed by the cue's own word timings or else by the
// words' lengths, mapped to the timeline.
export function paintedIntervals(cue: Cue, style: Obj, window: [number, number], at: (us: number) => number): PaintedInterval[] {
  const animation = wordAnimationOf(style);
  if (animation === null) return [{ startUs: window[0], endUs: window[1], lights: () => false, pops: null }];
  const words = cue.text.trim().split(/\s+/u);
  const own = ownWordTimes(cue.startUs, cue.endUs, words.length, cue.words);
  const times = (own ?? proportionalWordTimes(cue.startUs, cue.endUs, words)).map(([s, e]): [number, number] => [at(s), at(e)]);
  return wordIntervals(window[0], window[1], times).map((interval: WordInterval) => ({
    startUs: interval.startUs,
    endUs: interval.endUs,
    lights: (index: number) => animation !== 'pop' && lit(animation, interval, index),
    pops: animation === 'pop' ? interval.activeWord : null,
  }));
}

// A word's estimated advance in units of the font size, by the fixed
// per-character widths the caption layout measures with.
function estimatedAdvance(word: string): number {
  let width = 0;
  for (const ch of word) {
    const c = ch.codePointAt(0)!;
    if ('\t !\',.:;Iil|'.includes(ch)) width += 0.28;
    else if ('@MWmw'.includes(ch)) width += 0.86;
    else width += c < 0x80 ? 0.56 : c >= 0x2e80 && c <= 0x9fff ? 1 : 0.62;
  }
  return width;
}

// How far a popping word grows: more for a short word, at most 15 %, to
// the tenth of a percent the subtitle file writes.
export function popPeak(word: string): number {
  const advance = estimatedAdvance(word);
  return advance > 0 ? Math.round(1000 * (1 + Math.min(0.15, 0.252 / advance))) / 1000 : 1;
}

// A pop lasts 120 ms of playing: growing for the first half, shrinking back
// for the second.
const POP_US = 120_000;
// The longest pop the compositor takes (on a clip played 8 times as fast
// or more, the pop runs shorter than it should).
const MAX_POP_US = 1_000_000;

export interface CuePlace {
  clipId: string;
  ageStartUs: number;
  ageEndUs: number;
  speed: number;
  motion: Obj;
}

// The rasters of one painted interval of a cue: its picture, and over it
// the popping word alone; null when a picture does not fit the frame.
export function intervalRasters(words: CueWord[], interval: PaintedInterval, paint: (w: CueWord[], clear?: boolean) => Picture,
                         size: OutputSize, anchorY: number, activeColour: string, cue: CuePlace): Obj[] | null {
  const shown = words.map((w, i) =>
    interval.pops === i ? { ...w, hidden: true } : interval.lights(i) ? { ...w, color: activeColour } : w);
  const picture = paint(shown);
  if (picture.width > size.width || picture.height > size.height) return null;
  const x = Math.round((size.width - picture.width) / 2);
  const y = Math.min(size.height - picture.height, Math.max(0, Math.round(anchorY - picture.height)));
  const pivot = [x + picture.width / 2, y + picture.height / 2];
  const raster = (p: Picture): Obj => ({
    clipId: cue.clipId, startUs: interval.startUs, endUs: interval.endUs, ageStartUs: cue.ageStartUs, ageEndUs: cue.ageEndUs,
    speed: cue.speed, animation: cue.motion.entry, pivot, rect: [x, y, p.width, p.height], png: p.png, motion: cue.motion,
  });
  if (interval.pops === null) return [raster(picture)];
  const i = interval.pops;
  const alone = paint(words.map((w, k) => (k === i ? { ...w, color: activeColour } : { ...w, hidden: true })), true);
  if (alone.width !== picture.width || alone.height !== picture.height) return null;
  const box = picture.words?.[i] ?? { x: 0, y: 0, width: picture.width, height: picture.height };
  const pop = { startUs: interval.startUs, peak: popPeak(words[i].text), pivot: [x + box.x + box.width / 2, y + box.y + box.height / 2], durationUs: Math.min(MAX_POP_US, POP_US * cue.speed) };
  return [raster(picture), { ...raster(alone), pop }];
}

