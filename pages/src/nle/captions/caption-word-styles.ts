// Word styles and emphasis of a caption: the style's rules and emphasis
// resolved into one look per word (colour, box behind it, size, weight,
// upper case), and the caption's lines laid out with those words, shrunk
// down to 60 % until they fit, as the subtitle writer of the Compatible
// route does, so that both exports break the same lines and pick the same
// words.
import type { Json, Obj } from '../document/document';

// A box's fill: its colour at its opacity, to the 1/255 the subtitle file
// writes its alpha in.
export function subtitleFill(hex: string, opacity: number): string {
  const [r, g, b] = [1, 3, 5].map((i) => parseInt(hex.slice(i, i + 2), 16));
  const alpha = Math.round((1 - Math.min(1, Math.max(0, opacity))) * 255);
  return `rgba(${r}, ${g}, ${b}, ${(255 - alpha) / 255})`;
}

export interface WordStyle {
  color?: string;
  background?: string;
  scale: number;
  backgroundOpacity: number;
  weight: number;
  uppercase: boolean;
}

// A rule of `wordStyles`: the words it applies to and what it sets; a
// `background` of null removes the word's box.
interface WordStyleRule {
  word?: number;
  text?: string;
  cueId?: string;
  color?: string;
  scale?: number;
  weight?: number;
  uppercase?: boolean;
  background?: string | null;
  backgroundOpacity?: number;
}

const MAX_RULES = 500;
const MAX_RULE_WORD = 10_000;
const MAX_RULE_TEXT = 200;
const EMPHASIS_WORDS_CHARS = 4096;
const SPACE = 0.28;
const MIN_FIT = 0.6;
const FIT_ROUNDS = 14;

const chars = (s: string) => [...s];
const number = (v: Json | undefined): number | null => (typeof v === 'number' && Number.isFinite(v) ? v : null);
const clamp = (x: number, lo: number, hi: number) => Math.min(hi, Math.max(lo, x));
// To a multiple of 100, halves up (weights are positive).
const hundreds = (w: number) => Math.round(w / 100) * 100;
export const isHexColor = (v: Json | undefined): v is string => typeof v === 'string' && /^#[0-9a-fA-F]{6}$/.test(v);

export const splitWords = (text: string) => text.split(/\s+/u).filter((w) => w !== '');

// The lines of a text: a carriage return before a line feed dropped, and a
// final line feed starting no empty line.
export function textLines(text: string): string[] {
  const lines = text.split(/\r?\n/);
  if (lines.length > 1 && lines[lines.length - 1] === '') lines.pop();
  return lines;
}

// A character's estimated advance in units of the font size: the caption
// layout measures without fonts, so both exports break lines alike.
export function captionCharWidth(ch: string): number {
  if ('\t !\',.:;Iil|'.includes(ch)) return 0.28;
  if ('@MWmw'.includes(ch)) return 0.86;
  const c = ch.codePointAt(0)!;
  return c < 0x80 ? 0.56 : c >= 0x2e80 && c <= 0x9fff ? 1 : 0.62;
}

export const captionTextWidth = (text: string) => chars(text).reduce((sum, ch) => sum + captionCharWidth(ch), 0);

// A word as words are compared: lower case, without the marks around it.
export function normalizeCaptionWord(word: string): string {
  const lower = chars(word.toLowerCase());
  const alnum = (ch: string) => /[\p{L}\p{N}]/u.test(ch);
  let [b, e] = [0, lower.length];
  while (b < e && !alnum(lower[b])) ++b;
  while (e > b && !alnum(lower[e - 1])) --e;
  return lower.slice(b, e).join('');
}

// Whether every `word` key of a rule list's JSON text is written as a whole
// number without sign, fraction or exponent: 3.0 reads as 3 once parsed.
function wordsWrittenWhole(text: string): boolean {
  for (const m of text.matchAll(/"(?:[^"\\]|\\.)*"/g)) {
    if (JSON.parse(m[0]) !== 'word') continue;
    const value = /^\s*:\s*(-?[0-9.eE+-]+)/.exec(text.slice(m.index! + m[0].length));
    if (value && !/^[0-9]+$/.test(value[1])) return false;
  }
  return true;
}

// One key of a rule into the rule; false when the key or its value is not
// one a rule takes.
function ruleKey(rule: WordStyleRule, key: string, v: Json): boolean {
  const n = number(v);
  const shortText = typeof v === 'string' && chars(v).length <= MAX_RULE_TEXT;
  switch (key) {
    case 'word':
      return n !== null && Number.isInteger(n) && n >= 0 && n <= MAX_RULE_WORD && ((rule.word = n), true);
    case 'text':
      return shortText && normalizeCaptionWord(v) !== '' && ((rule.text = v), true);
    case 'cueId':
      return shortText && v !== '' && ((rule.cueId = v), true);
    case 'color':
      return isHexColor(v) && ((rule.color = v), true);
    case 'scale':
      return n !== null && n >= 0.3 && n <= 3 && ((rule.scale = n), true);
    case 'weight':
      return n !== null && n >= 100 && n <= 900 && ((rule.weight = hundreds(n)), true);
    case 'backgroundOpacity':
      return n !== null && n >= 0 && n <= 1 && ((rule.backgroundOpacity = n), true);
    case 'uppercase':
      return typeof v === 'boolean' && ((rule.uppercase = v), true);
    case 'background':
      return (v === null || isHexColor(v)) && ((rule.background = v), true);
    default:
      return false;
  }
}

function parseRule(entry: Json): WordStyleRule | null {
  if (!entry || typeof entry !== 'object' || Array.isArray(entry)) return null;
  const rule: WordStyleRule = {};
  return Object.entries(entry).every(([k, v]) => ruleKey(rule, k, v)) ? rule : null;
}

// The rules of `wordStyles`, a JSON text of an array of rules; none at all
// when the text is not one or any rule in it is not valid.
export function wordStyleRules(style: Obj): WordStyleRule[] {
  const text = style.wordStyles;
  if (typeof text !== 'string' || text === '') return [];
  let list: Json;
  try {
    list = JSON.parse(text) as Json;
  } catch {
    return [];
  }
  if (!Array.isArray(list) || list.length > MAX_RULES || !wordsWrittenWhole(text)) return [];
  const rules = list.map(parseRule);
  return rules.every((r) => r !== null) ? (rules as WordStyleRule[]) : [];
}

const EMPHASIS_MODES = ['longest', 'words', 'every'];
const emphasisMode = (style: Obj) => (typeof style.emphasisMode === 'string' && EMPHASIS_MODES.includes(style.emphasisMode) ? style.emphasisMode : null);

function longestFlags(norms: string[]): boolean[] {
  let [best, pick] = [0, -1];
  norms.forEach((n, i) => {
    const length = chars(n).length;
    if (length > best) [best, pick] = [length, i];
  });
  return norms.map((_, i) => i === pick);
}

function listedFlags(listed: Json | undefined, norms: string[]): boolean[] {
  const flags = norms.map(() => false);
  const text = typeof listed === 'string' ? chars(listed).slice(0, EMPHASIS_WORDS_CHARS).join('') : '';
  for (const phrase of text.split(/[,;\n]/)) {
    const tokens = splitWords(phrase).map(normalizeCaptionWord).filter((t) => t !== '');
    if (tokens.length === 0 || tokens.length > norms.length) continue;
    for (let p = 0; p + tokens.length <= norms.length; ++p) {
      if (tokens.every((t, k) => norms[p + k] === t)) tokens.forEach((_, k) => (flags[p + k] = true));
    }
  }
  return flags;
}

// The emphasised words of a caption, one flag per word (by their
// normalised forms), as the style's emphasis mode picks them.
export function emphasisFlags(style: Obj, norms: string[]): boolean[] {
  const mode = emphasisMode(style);
  if (mode === 'longest') return longestFlags(norms);
  if (mode === 'words') return listedFlags(style.emphasisWords, norms);
  if (mode !== 'every') return norms.map(() => false);
  const every = number(style.emphasisEvery);
  const n = every === null ? 3 : Math.round(clamp(every, 1, 50));
  return norms.map((_, k) => (k + 1) % n === 0);
}

// The weight of a caption's words that nothing restyles.
export function captionBaseWeight(style: Obj): number {
  return hundreds(clamp(number(style.fontWeight) ?? 600, 100, 900));
}

function emphasisStyle(style: Obj): WordStyle {
  const s: WordStyle = {
    color: isHexColor(style.emphasisColor) ? style.emphasisColor : '#FFD60A',
    scale: clamp(number(style.emphasisScale) ?? 1.15, 0.3, 3),
    backgroundOpacity: clamp(number(style.emphasisBackgroundOpacity) ?? 1, 0, 1),
    weight: hundreds(clamp(number(style.emphasisWeight) ?? 800, 100, 900)),
    uppercase: style.emphasisUppercase === true,
  };
  if (isHexColor(style.emphasisBackground)) s.background = style.emphasisBackground;
  return s;
}

function applies(rule: WordStyleRule, cueId: string | null, index: number, norm: string): boolean {
  if (rule.cueId !== undefined && rule.cueId !== cueId) return false;
  if (rule.word !== undefined && rule.word !== index) return false;
  return rule.text === undefined || normalizeCaptionWord(rule.text) === norm;
}

function apply(rule: WordStyleRule, s: WordStyle) {
  const { word: _w, text: _t, cueId: _c, background, ...fields } = rule;
  Object.assign(s, fields);
  if (typeof background === 'string') s.background = background;
  if (background === null) delete s.background;
}

// The weight a font has nearest a weight asked for: the extended layout's
// font has only some weights, and a word is drawn in one of them.
export type NearestWeight = (weight: number) => number;
const asAsked: NearestWeight = (w) => w;

// Every weight a word of a caption may be given (before the font's nearest
// is taken): the base weight, the emphasis weight, and the rules'; none
// when no word is restyled.
export function wordWeights(style: Obj): number[] {
  const rules = wordStyleRules(style);
  if (rules.length === 0 && emphasisMode(style) === null) return [];
  const weights = [captionBaseWeight(style), ...rules.flatMap((r) => (r.weight === undefined ? [] : [r.weight]))];
  if (emphasisMode(style) !== null) weights.push(emphasisStyle(style).weight);
  return [...new Set(weights)];
}

// One look per word of a caption (its cue's identifier, or null while a
// text override replaces the cue's text), each weight the font's nearest;
// null when the style has neither rules nor an emphasis mode.
export function resolveWordStyles(style: Obj, cueId: string | null, words: string[], nearest: NearestWeight = asAsked): WordStyle[] | null {
  const rules = wordStyleRules(style);
  if (rules.length === 0 && emphasisMode(style) === null) return null;
  const norms = words.map(normalizeCaptionWord);
  const flags = emphasisFlags(style, norms);
  const emphasis = emphasisStyle(style);
  const base: WordStyle = { scale: 1, backgroundOpacity: 1, weight: captionBaseWeight(style), uppercase: false };
  return words.map((_, i) => {
    const s = { ...(flags[i] ? emphasis : base) };
    for (const rule of rules) if (applies(rule, cueId, i, norms[i])) apply(rule, s);
    s.weight = nearest(s.weight);
    return s;
  });
}

export interface CaptionLine {
  text: string;
  width: number;
  // The index of each of its words among the caption's words.
  words: number[];
}

// The lines of a text, its words measured in their own styles: a word
// counts its width at its scale, a space 0.28 of the font size, a word
// upper-cased by its style counts upper-cased; a word never breaks, and a
// blank text line gives no line.
export function layoutStyledLines(text: string, fontSize: number, limit: number, styles: WordStyle[]): CaptionLine[] {
  const out: CaptionLine[] = [];
  let k = 0;
  for (const line of textLines(text)) {
    let current: CaptionLine | null = null;
    for (const raw of splitWords(line)) {
      const s = styles[k] as WordStyle | undefined;
      const word = s?.uppercase ? raw.toUpperCase() : raw;
      const width = captionTextWidth(word) * fontSize * (s?.scale ?? 1);
      if (current !== null && current.width + SPACE * fontSize + width <= limit) {
        current.text += ` ${word}`;
        current.width += SPACE * fontSize + width;
        current.words.push(k);
      } else {
        if (current !== null) out.push(current);
        current = { text: word, width, words: [k] };
      }
      ++k;
    }
    if (current !== null) out.push(current);
  }
  return out;
}

export interface CaptionFit {
  scale: number;
  lines: CaptionLine[];
}

// The lines of a caption fitted into `rows` lines (at least its own
// non-blank lines) of `limit` pixels: at the full size when they fit, else
// at the largest size down to 60 % at which they do, found by halving; at
// 60 % when nothing fits.
export function fitStyledLines(text: string, fontSize: number, limit: number, rows: number, styles: WordStyle[]): CaptionFit {
  const budget = Math.max(rows, textLines(text).filter((l) => l.trim() !== '').length);
  const layout = (l: number) => layoutStyledLines(text, fontSize, l, styles);
  const fits = (l: number) => {
    const lines = layout(l);
    return lines.length <= budget && lines.every((line) => line.width <= l + 1e-6);
  };
  let scale = 1;
  if (!fits(limit)) {
    let [lo, hi] = [MIN_FIT, 1];
    if (fits(limit / MIN_FIT)) {
      for (let i = 0; i < FIT_ROUNDS; ++i) {
        const m = (lo + hi) * 0.5;
        if (fits(limit / m)) lo = m;
        else hi = m;
      }
    }
    scale = lo;
  }
  return { scale, lines: layout(limit / scale) };
}

// A caption style's line budget: halves away from zero, 1 to 4.
export function captionRows(style: Obj): number {
  const rows = number(style.rows) ?? 2;
  return clamp(Math.sign(rows) * Math.round(Math.abs(rows)), 1, 4);
}
