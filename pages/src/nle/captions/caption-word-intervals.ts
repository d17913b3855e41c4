// The word intervals of a caption cue for the active-word effects: the cue
// cut wherever a word starts or ends, each interval knowing its active
// (spoken) word and how many words have started, so the compositor can be
// handed one picture per interval. The timings and the cutting follow the
// subtitle writer of the Compatible route, so both exports light the same
// word at the same instant.
import type { Json } from '../document/document';

// [start, end) in microseconds.
export type WordTime = [number, number];

export interface WordInterval {
  startUs: number;
  endUs: number;
  // The highest-index word whose time holds the interval's start.
  activeWord: number | null;
  // Words whose start is at or before the interval's start.
  startedWords: number;
}

// Halves away from zero, as the program rounds.
const round = (x: number) => Math.sign(x) * Math.round(Math.abs(x));
const centiseconds = (us: number) => Math.trunc(us / 10_000);

// A cue's own word timings: exactly one entry per word, each with numeric
// times inside the cue, in order and not overlapping; null otherwise.
export function ownWordTimes(startUs: number, endUs: number, count: number, words: unknown): WordTime[] | null {
  if (count === 0 || !Array.isArray(words) || words.length !== count) return null;
  const out: WordTime[] = [];
  let previousEnd = startUs;
  for (const entry of words as Json[]) {
    if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null;
    const { startUs: s0, endUs: e0 } = entry as { startUs?: Json; endUs?: Json };
    if (typeof s0 !== 'number' || typeof e0 !== 'number' || !Number.isFinite(s0) || !Number.isFinite(e0)) return null;
    const [s, e] = [round(s0), round(e0)];
    if (s < previousEnd || s >= e || e > endUs) return null;
    out.push([s, e]);
    previousEnd = e;
  }
  return out;
}

// The words sharing the cue in proportion to their length in characters,
// each boundary rounded half up; the last word ends with the cue.
export function proportionalWordTimes(startUs: number, endUs: number, words: string[]): WordTime[] {
  const lengths = words.map((w) => [...w].length);
  const total = lengths.reduce((a, b) => a + b, 0);
  const d = BigInt(endUs - startUs);
  const out: WordTime[] = [];
  let cumulative = 0;
  let previous = startUs;
  words.forEach((_, i) => {
    cumulative += lengths[i];
    let end = endUs;
    if (i + 1 < words.length && total > 0) {
      end = startUs + Number((BigInt(total) + 2n * BigInt(cumulative) * d) / (2n * BigInt(total)));
    }
    out.push([previous, end]);
    previous = end;
  });
  return out;
}

// The intervals of a cue's window [windowStart, windowEnd) cut at every
// word boundary strictly inside it; an interval within one centisecond is
// left out, as the subtitle file cannot time it.
export function wordIntervals(windowStart: number, windowEnd: number, words: WordTime[]): WordInterval[] {
  const inside = (t: number) => t > windowStart && t < windowEnd;
  const bounds = [...new Set([windowStart, windowEnd, ...words.flat().filter(inside)])].sort((a, b) => a - b);
  const out: WordInterval[] = [];
  for (let i = 0; i + 1 < bounds.length; ++i) {
    const [t0, t1] = [bounds[i], bounds[i + 1]];
    if (centiseconds(t0) === centiseconds(t1)) continue;
    let activeWord: number | null = null;
    for (let w = words.length - 1; w >= 0; --w) {
      if (words[w][0] <= t0 && t0 < words[w][1]) {
        activeWord = w;
        break;
      }
    }
    out.push({ startUs: t0, endUs: t1, activeWord, startedWords: words.filter(([s]) => s <= t0).length });
  }
  return out;
}

export type WordAnimation = 'highlight' | 'karaoke';

// Whether word `index` takes the active colour in an interval: the active
// word for a highlight, every word already started for karaoke.
export function lit(animation: WordAnimation, interval: WordInterval, index: number): boolean {
  return animation === 'karaoke' ? index < interval.startedWords : interval.activeWord === index;
}
