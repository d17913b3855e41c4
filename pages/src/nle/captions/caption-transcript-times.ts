// Word timings a caption document's transcript gives its cues. A cue
// without timings of its own is timed by the transcript's tokens that start
// inside it when they are exactly its words, each timed for that very word,
// as the subtitle writer of the Compatible route times it; the painted
// word effects then light the same word at the same instant.
import type { Cue } from './captions';
import { ownWordTimes } from './caption-word-intervals';

const MAX_TOKENS = 250_000;

interface Token {
  text: string;
  startUs: number;
  endUs: number;
  wordPrecise: boolean;
}

// The transcript's tokens with a text and whole times, stably ordered by
// start; none for a list longer than the limit.
function transcriptTokens(document: unknown): Token[] {
  const transcript = document && typeof document === 'object' ? (document as { reelsTranscript?: unknown }).reelsTranscript : undefined;
  const tokens = transcript && typeof transcript === 'object' ? (transcript as { tokens?: unknown }).tokens : undefined;
  if (!Array.isArray(tokens) || tokens.length > MAX_TOKENS) return [];
  const out: Token[] = [];
  for (const t of tokens) {
    if (!t || typeof t !== 'object') continue;
    const { text, startUs, endUs, precision } = t as Record<string, unknown>;
    if (typeof text !== 'string' || !Number.isInteger(startUs) || !Number.isInteger(endUs)) continue;
    out.push({ text, startUs: startUs as number, endUs: endUs as number, wordPrecise: precision === 'word' });
  }
  // Array.prototype.sort is stable.
  return out.sort((a, b) => a.startUs - b.startUs);
}

const wordsOf = (text: string) => text.trim().split(/\s+/u).filter((w) => w !== '');

// The tokens' timings of a cue, as its `words` would give them; null when
// the tokens starting in the cue are not exactly its words.
function tokenTimes(cue: Cue, words: string[], tokens: Token[]): { startUs: number; endUs: number }[] | null {
  let lo = 0;
  for (let hi = tokens.length; lo < hi; ) {
    const mid = (lo + hi) >>> 1;
    if (tokens[mid].startUs < cue.startUs) lo = mid + 1;
    else hi = mid;
  }
  const inside: Token[] = [];
  for (let i = lo; i < tokens.length && tokens[i].startUs < cue.endUs && inside.length <= words.length; ++i) inside.push(tokens[i]);
  if (inside.length === 0 || inside.length !== words.length) return null;
  const exact = inside.every((t, k) => t.wordPrecise && wordsOf(t.text).length === 1 && t.text.trim() === words[k]);
  if (!exact) return null;
  const list = inside.map(({ startUs, endUs }) => ({ startUs, endUs }));
  return ownWordTimes(cue.startUs, cue.endUs, words.length, list) === null ? null : list;
}

// Kept for the cue list they were worked out for: the preview asks for
// every frame it paints.
const timed = new WeakMap<Cue[], Cue[]>();

// The cues, each without usable timings of its own given the transcript's
// where they fit it; the others as they are.
export function withTranscriptTimes(cues: Cue[], document: unknown): Cue[] {
  const kept = timed.get(cues);
  if (kept) return kept;
  const tokens = transcriptTokens(document);
  const out = tokens.length === 0 ? cues : retimed(cues, tokens);
  timed.set(cues, out);
  return out;
}

function retimed(cues: Cue[], tokens: Token[]): Cue[] {
  return cues.map((cue) => {
    const words = wordsOf(cue.text);
    if (words.length === 0 || ownWordTimes(cue.startUs, cue.endUs, words.length, cue.words) !== null) return cue;
    const times = tokenTimes(cue, words, tokens);
    return times === null ? cue : { ...cue, words: times };
  });
}
