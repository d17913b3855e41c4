// The teleprompter page's records and reading model as plain functions: the
// stored draft, the settings as the page normalises them, the keyboard
// shortcuts, the sanitised script, words and positions, scrolling, progress
// and the reactions to the recording's phases. main.ts only draws and wires.

export const DRAFT_KEY = 'vexlo-teleprompter-draft-v1';

export type Mode = 'manual' | 'auto' | 'voice';
export type Alignment = 'left' | 'center' | 'right';

export interface Anchor {
  id: string;
  label: string;
  offset: number;
}

export interface Draft {
  version: 1;
  html: string;
  mode: Mode;
  wpm: number;
  fontFamily: string;
  fontId: string | null;
  fontSize: number;
  lineHeight: number;
  alignment: Alignment;
  backgroundOpacity: number;
  textOpacity: number;
  controlsOpacity: number;
  delaySeconds: number;
  loop: boolean;
  sections: Anchor[];
  bookmarks: Anchor[];
  readingOffset: number;
}

const isNumber = (v: unknown): v is number => typeof v === 'number' && Number.isFinite(v);

// A number rounded and kept within its bounds; anything else takes the default.
export function bounded(value: unknown, min: number, max: number, fallback: number): number {
  if (!isNumber(value)) return fallback;
  return Math.min(max, Math.max(min, Math.round(value)));
}

function oneOf<T extends string>(value: unknown, allowed: readonly T[], fallback: T): T {
  return typeof value === 'string' && (allowed as readonly string[]).includes(value) ? (value as T) : fallback;
}

const LIBRARY_FONT = /^font:[0-9a-f]{64}$/;
const BUILT_IN_FONT = /^[a-z0-9-]{1,64}$/;

function anchorsOf(value: unknown): Anchor[] {
  if (!Array.isArray(value)) return [];
  const out: Anchor[] = [];
  for (const item of value) {
    if (out.length >= 200) break;
    const a = (item ?? {}) as Record<string, unknown>;
    if (typeof a.id !== 'string' || typeof a.label !== 'string' || !isNumber(a.offset)) continue;
    out.push({ id: a.id.slice(0, 80), label: a.label.trim().slice(0, 80), offset: Math.max(0, Math.round(a.offset)) });
  }
  return out;
}

export function defaultDraft(placeholder: string): Draft {
  return {
    version: 1,
    html: `<p>${escapeText(placeholder)}</p>`,
    mode: 'manual',
    wpm: 135,
    fontFamily: 'Manrope',
    fontId: null,
    fontSize: 32,
    lineHeight: 135,
    alignment: 'center',
    backgroundOpacity: 55,
    textOpacity: 100,
    controlsOpacity: 100,
    delaySeconds: 2,
    loop: false,
    sections: [],
    bookmarks: [],
    readingOffset: 0,
  };
}

// A stored draft of another version, or one that cannot be read, gives the defaults.
export function draftOf(stored: string | null, placeholder: string): Draft {
  const d = defaultDraft(placeholder);
  let v: Record<string, unknown>;
  try {
    v = JSON.parse(stored ?? '') as Record<string, unknown>;
  } catch {
    return d;
  }
  if (!v || typeof v !== 'object' || v.version !== 1) return d;
  return {
    version: 1,
    html: typeof v.html === 'string' ? sanitizeHtml(v.html) : d.html,
    mode: oneOf(v.mode, ['manual', 'auto', 'voice'] as const, 'manual'),
    wpm: bounded(v.wpm, 60, 240, d.wpm),
    fontFamily: typeof v.fontFamily === 'string' && v.fontFamily ? v.fontFamily : d.fontFamily,
    fontId: typeof v.fontId === 'string' && LIBRARY_FONT.test(v.fontId) ? v.fontId : null,
    fontSize: bounded(v.fontSize, 18, 96, d.fontSize),
    lineHeight: bounded(v.lineHeight, 100, 180, d.lineHeight),
    alignment: oneOf(v.alignment, ['left', 'center', 'right'] as const, 'center'),
    backgroundOpacity: bounded(v.backgroundOpacity, 5, 100, d.backgroundOpacity),
    textOpacity: bounded(v.textOpacity, 40, 100, d.textOpacity),
    controlsOpacity: bounded(v.controlsOpacity, 5, 100, d.controlsOpacity),
    delaySeconds: bounded(v.delaySeconds, 0, 30, d.delaySeconds),
    loop: v.loop === true,
    sections: anchorsOf(v.sections),
    bookmarks: anchorsOf(v.bookmarks),
    readingOffset: bounded(v.readingOffset, 0, 2_000_000, 0),
  };
}

// ---- sanitising ----------------------------------------------------------------

const ALLOWED = new Set(['p', 'br', 'div', 'b', 'strong', 'i', 'em', 'u', 'span']);
const STYLES = new Set(['color', 'background-color', 'font-weight', 'font-style', 'text-decoration']);
// Content that is never text of the script.
const DROPPED = new Set(['script', 'style', 'template', 'noscript', 'iframe', 'object', 'svg', 'math', 'head', 'title']);

export function escapeText(text: string): string {
  return text.replace(/&/g, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;');
}

function styleOf(attributes: string): string {
  const m = /\bstyle\s*=\s*("([^"]*)"|'([^']*)')/i.exec(attributes);
  if (!m) return '';
  const raw = (m[2] ?? m[3] ?? '').replace(/&quot;/g, '"').replace(/&#39;/g, "'").replace(/&amp;/g, '&');
  const kept: string[] = [];
  for (const part of raw.split(';')) {
    const colon = part.indexOf(':');
    if (colon < 0) continue;
    const name = part.slice(0, colon).trim().toLowerCase();
    const value = part.slice(colon + 1).trim();
    if (!STYLES.has(name) || !value) continue;
    // Only plain values: no functions that load or compute anything but colours.
    if (!/^[#a-zA-Z0-9 .,%()-]+$/.test(value) || /url|expression|var|attr/i.test(value)) continue;
    kept.push(`${name}: ${value}`);
  }
  return kept.join('; ');
}

// Only P, BR, DIV, B, STRONG, I, EM, U and SPAN survive; any other element
// gives way to its content; of the attributes only five inline styles stay.
export function sanitizeHtml(html: string): string {
  const out: string[] = [];
  const open: string[] = [];
  let dropping: string | null = null;
  const tag = /<!--[\s\S]*?(-->|$)|<(\/?)([a-zA-Z][a-zA-Z0-9-]*)((?:[^>"']|"[^"]*"|'[^']*')*)>/g;
  let last = 0;
  const text = (s: string) => {
    if (dropping) return;
    // Entities stay as written; a bare ampersand and stray angle brackets are escaped.
    out.push(s.replace(/&(?!#\d+;|#x[0-9a-f]+;|[a-z][a-z0-9]*;)/gi, '&amp;').replace(/</g, '&lt;').replace(/>/g, '&gt;'));
  };
  for (let m = tag.exec(html); m; m = tag.exec(html)) {
    text(html.slice(last, m.index));
    last = tag.lastIndex;
    if (!m[3]) continue;  // a comment
    const name = m[3].toLowerCase();
    const closing = m[2] === '/';
    if (dropping) {
      if (closing && name === dropping) dropping = null;
      continue;
    }
    if (DROPPED.has(name)) {
      if (!closing && !/\/\s*$/.test(m[4])) dropping = name;
      continue;
    }
    if (!ALLOWED.has(name)) continue;
    if (name === 'br') {
      if (!closing) out.push('<br>');
      continue;
    }
    if (closing) {
      const at = open.lastIndexOf(name);
      if (at < 0) continue;
      while (open.length > at) out.push(`</${open.pop()}>`);
      continue;
    }
    const style = styleOf(m[4]);
    out.push(style ? `<${name} style="${escapeText(style).replace(/"/g, '&quot;')}">` : `<${name}>`);
    open.push(name);
  }
  text(html.slice(last));
  while (open.length) out.push(`</${open.pop()}>`);
  return out.join('');
}

// ---- settings ------------------------------------------------------------------

export const ACTIONS = [
  'playPause', 'rewindTenWords', 'previousSection', 'nextSection', 'previousBookmark', 'nextBookmark',
  'speedDecrease', 'speedIncrease', 'undoJump',
] as const;
export type Action = (typeof ACTIONS)[number];
export type KeyboardShortcuts = Record<Action, string | null>;

// The actions a global shortcut of the teleprompter hands to the window (its
// "Show or hide" the native side does itself); anything else is no action.
export const GLOBAL_ACTIONS: readonly Action[] = ['playPause', 'rewindTenWords', 'speedDecrease', 'speedIncrease'];
export function globalActionOf(payload: unknown): Action | null {
  const action = typeof payload === 'object' && payload !== null ? (payload as Record<string, unknown>).action : undefined;
  return GLOBAL_ACTIONS.find((a) => a === action) ?? null;
}

export const DEFAULT_KEYS: Readonly<Record<Action, string>> = {
  playPause: 'Space',
  rewindTenWords: 'Alt+ArrowLeft',
  previousSection: 'Alt+PageUp',
  nextSection: 'Alt+PageDown',
  previousBookmark: 'Ctrl+Alt+ArrowUp',
  nextBookmark: 'Ctrl+Alt+ArrowDown',
  speedDecrease: 'Alt+ArrowDown',
  speedIncrease: 'Alt+ArrowUp',
  undoJump: 'Alt+Backspace',
};

// A key already taken by an earlier action falls back to the action's
// default, and to none when that is taken too.
export function keyboardShortcutsOf(value: unknown): KeyboardShortcuts {
  const v = (value ?? {}) as Record<string, unknown>;
  const taken = new Set<string>();
  const out = {} as KeyboardShortcuts;
  for (const action of ACTIONS) {
    const raw = v[action];
    let key: string | null = raw === null ? null : typeof raw === 'string' && raw.trim() ? raw.trim().slice(0, 128) : DEFAULT_KEYS[action];
    if (key !== null && taken.has(key)) key = taken.has(DEFAULT_KEYS[action]) ? null : DEFAULT_KEYS[action];
    if (key !== null) taken.add(key);
    out[action] = key;
  }
  return out;
}

export interface TeleprompterSettings {
  schemaVersion: 1;
  preferredMode: Mode;
  voiceFallbackMode: 'manual' | 'auto';
  manualStepLines: number;
  autoWordsPerMinute: number;
  loop: boolean;
  startDelaySeconds: number;
  resumeLeadInSeconds: number;
  style: {
    fontRef: { kind: 'builtin'; id: string } | { kind: 'library'; fontId: string };
    fontSizePx: number;
    fontWeight: number;
    lineHeightPercent: number;
    letterSpacingTenthsPx: number;
    alignment: Alignment;
    columnWidthPercent: number;
    backgroundPreset: 'clear' | 'glass' | 'solid';
    backgroundOpacityPercent: number;
    textOpacityPercent: number;
  };
  reading: { readLineEnabled: boolean; readLinePositionPercent: number; showProgress: boolean; showRemainingTime: boolean };
  window: { alwaysOnTop: boolean; passThroughDuringRecording: boolean };
  globalShortcuts: Record<'showHide' | 'playPause' | 'rewindTenWords' | 'speedDecrease' | 'speedIncrease', string | null>;
  keyboardShortcuts: KeyboardShortcuts;
  voice: { language: 'auto' | 'ru' | 'uk' | 'en'; recovery: 'freeze' | 'paragraph' | 'section'; profile: 'balanced' };
}

const bool = (v: unknown, fallback: boolean) => (typeof v === 'boolean' ? v : fallback);

type FontRef = TeleprompterSettings['style']['fontRef'];

// A built-in font id or a library font id; anything else is Manrope.
function fontRefOf(value: unknown): FontRef {
  const v = (value ?? {}) as Record<string, unknown>;
  if (v.kind === 'library' && typeof v.fontId === 'string' && LIBRARY_FONT.test(v.fontId)) return { kind: 'library', fontId: v.fontId };
  if (v.kind === 'builtin' && typeof v.id === 'string' && BUILT_IN_FONT.test(v.id)) return { kind: 'builtin', id: v.id };
  return { kind: 'builtin', id: 'manrope' };
}

export function settingsOf(value: unknown): TeleprompterSettings {
  const v = (value ?? {}) as Record<string, Record<string, unknown>> & Record<string, unknown>;
  const style = (v.style ?? {}) as Record<string, unknown>;
  const reading = (v.reading ?? {}) as Record<string, unknown>;
  const win = (v.window ?? {}) as Record<string, unknown>;
  const global = (v.globalShortcuts ?? {}) as Record<string, unknown>;
  const voice = (v.voice ?? {}) as Record<string, unknown>;
  const binding = (b: unknown) => (typeof b === 'string' && b.trim() ? b.slice(0, 128) : null);
  return {
    schemaVersion: 1,
    preferredMode: oneOf(v.preferredMode, ['manual', 'auto', 'voice'] as const, 'manual'),
    voiceFallbackMode: oneOf(v.voiceFallbackMode, ['manual', 'auto'] as const, 'manual'),
    manualStepLines: bounded(v.manualStepLines, 1, 5, 1),
    autoWordsPerMinute: bounded(v.autoWordsPerMinute, 60, 240, 135),
    loop: bool(v.loop, false),
    startDelaySeconds: bounded(v.startDelaySeconds, 0, 30, 2),
    resumeLeadInSeconds: bounded(v.resumeLeadInSeconds, 0, 3, 1),
    style: {
      fontRef: fontRefOf(style.fontRef),
      fontSizePx: bounded(style.fontSizePx, 18, 96, 32),
      fontWeight: bounded(style.fontWeight, 300, 800, 650),
      lineHeightPercent: bounded(style.lineHeightPercent, 100, 180, 135),
      letterSpacingTenthsPx: bounded(style.letterSpacingTenthsPx, -20, 40, 0),
      alignment: oneOf(style.alignment, ['left', 'center', 'right'] as const, 'center'),
      columnWidthPercent: bounded(style.columnWidthPercent, 40, 100, 80),
      backgroundPreset: oneOf(style.backgroundPreset, ['clear', 'glass', 'solid'] as const, 'glass'),
      backgroundOpacityPercent: bounded(style.backgroundOpacityPercent, 5, 100, 55),
      textOpacityPercent: bounded(style.textOpacityPercent, 40, 100, 100),
    },
    reading: {
      readLineEnabled: bool(reading.readLineEnabled, true),
      readLinePositionPercent: bounded(reading.readLinePositionPercent, 20, 80, 42),
      showProgress: bool(reading.showProgress, true),
      showRemainingTime: bool(reading.showRemainingTime, true),
    },
    window: {
      alwaysOnTop: bool(win.alwaysOnTop, true),
      passThroughDuringRecording: bool(win.passThroughDuringRecording, true),
    },
    globalShortcuts: {
      showHide: binding(global.showHide),
      playPause: binding(global.playPause),
      rewindTenWords: binding(global.rewindTenWords),
      speedDecrease: binding(global.speedDecrease),
      speedIncrease: binding(global.speedIncrease),
    },
    keyboardShortcuts: keyboardShortcutsOf(v.keyboardShortcuts),
    voice: {
      language: oneOf(voice.language, ['auto', 'ru', 'uk', 'en'] as const, 'auto'),
      recovery: oneOf(voice.recovery, ['freeze', 'paragraph', 'section'] as const, 'freeze'),
      profile: 'balanced',
    },
  };
}

// ---- keys --------------------------------------------------------------------

export interface KeyLike {
  code: string;
  ctrlKey: boolean;
  altKey: boolean;
  shiftKey: boolean;
  metaKey: boolean;
}

const MODIFIER_CODES = /^(Control|Alt|Shift|Meta|OS)(Left|Right)?$/;

// Modifiers joined by "+" in the order Ctrl, Alt, Shift, Meta, then the
// key's code; none for a modifier alone.
export function keyText(e: KeyLike): string | null {
  if (!e.code || MODIFIER_CODES.test(e.code)) return null;
  const parts: string[] = [];
  if (e.ctrlKey) parts.push('Ctrl');
  if (e.altKey) parts.push('Alt');
  if (e.shiftKey) parts.push('Shift');
  if (e.metaKey) parts.push('Meta');
  parts.push(e.code);
  return parts.join('+');
}

export function actionFor(keys: KeyboardShortcuts, text: string): Action | null {
  for (const action of ACTIONS) if (keys[action] === text) return action;
  return null;
}

// The assignment of a key to an action: refused when another action has it.
export function assignKey(
  keys: KeyboardShortcuts, action: Action, text: string,
): { keys: KeyboardShortcuts } | { takenBy: Action } {
  const owner = actionFor(keys, text);
  if (owner && owner !== action) return { takenBy: owner };
  return { keys: { ...keys, [action]: text } };
}

// ---- words and positions ---------------------------------------------------------

export interface Word {
  start: number;  // character offset in the script's text
  end: number;
}

// Runs of non-blank characters; text in square brackets (stage notes) is
// shown but not counted.
export function wordsOf(text: string): Word[] {
  const words: Word[] = [];
  let depth = 0;
  const re = /\S+/g;
  for (let m = re.exec(text); m; m = re.exec(text)) {
    let kept = '';
    let keptStart = -1;
    for (let i = 0; i < m[0].length; ++i) {
      const c = m[0][i];
      if (c === '[') depth++;
      else if (c === ']') depth = Math.max(0, depth - 1);
      else if (depth === 0) {
        if (keptStart < 0) keptStart = m.index + i;
        kept += c;
      }
    }
    if (kept && keptStart >= 0) words.push({ start: keptStart, end: m.index + m[0].length });
  }
  return words;
}

// The first word that ends after the offset, plus the fraction of that word.
export function positionOfOffset(words: Word[], offset: number): number {
  for (let i = 0; i < words.length; ++i) {
    const w = words[i];
    if (w.end > offset) {
      if (offset <= w.start) return i;
      return i + (offset - w.start) / (w.end - w.start);
    }
  }
  return words.length;
}

export function offsetOfPosition(words: Word[], position: number): number {
  if (words.length === 0) return 0;
  if (position >= words.length) return words[words.length - 1].end;
  const i = Math.max(0, Math.floor(position));
  const w = words[i];
  return Math.round(w.start + (position - i) * (w.end - w.start));
}

// ---- scrolling -----------------------------------------------------------------

export interface ScrollEntry {
  position: number;
  offset: number;
}

// Scroll offset of a word position, interpolated between the entries around it.
export function scrollOfPosition(table: ScrollEntry[], position: number): number {
  if (table.length === 0) return 0;
  if (position <= table[0].position) return table[0].offset;
  for (let i = 1; i < table.length; ++i) {
    const a = table[i - 1], b = table[i];
    if (position <= b.position) {
      const span = b.position - a.position;
      return span > 0 ? a.offset + ((position - a.position) / span) * (b.offset - a.offset) : b.offset;
    }
  }
  return table[table.length - 1].offset;
}

export function positionOfScroll(table: ScrollEntry[], offset: number): number {
  if (table.length === 0) return 0;
  if (offset <= table[0].offset) return table[0].position;
  for (let i = 1; i < table.length; ++i) {
    const a = table[i - 1], b = table[i];
    if (offset <= b.offset) {
      const span = b.offset - a.offset;
      return span > 0 ? a.position + ((offset - a.offset) / span) * (b.position - a.position) : b.position;
    }
  }
  return table[table.length - 1].position;
}

// The empty space above the first line.
export function leadIn(areaHeight: number, windowWidth: number, lineHeightPx: number): number {
  const share = windowWidth <= 520 ? 0.3 : 0.34;
  return Math.max(8, areaHeight * share - lineHeightPx / 2);
}

// ---- auto scrolling and phases -------------------------------------------------------

export type Phase =
  | 'idle' | 'selecting' | 'countdown' | 'recording' | 'paused' | 'finalizing' | 'ready' | 'recoverableError';

export interface Playback {
  phase: Phase;
  playing: boolean;
  locked: boolean;
  delayMs: number;         // left before scrolling starts
  startDelayUsed: boolean; // the start delay of this recording has run out
  playingWhenPaused: boolean;
  position: number;
}

export const STOPPED: Playback = {
  phase: 'idle', playing: false, locked: false, delayMs: 0, startDelayUsed: false, playingWhenPaused: false, position: 0,
};

// One animation frame of Δ milliseconds.
export function advance(p: Playback, deltaMs: number, wpm: number, wordCount: number, loop: boolean): Playback {
  if (!p.playing || p.phase === 'paused' || p.phase === 'finalizing') return p;
  const used = Math.min(p.delayMs, deltaMs);
  const next = { ...p, delayMs: p.delayMs - used };
  if (p.phase === 'recording' && next.delayMs === 0) next.startDelayUsed = true;
  let position = p.position + ((deltaMs - used) * wpm) / 60000;
  if (wordCount <= 0) return { ...next, position: 0 };
  if (loop) position %= wordCount;
  else if (position >= wordCount) return { ...next, position: wordCount, playing: false };
  return { ...next, position };
}

export interface PhaseSettings {
  mode: Mode;
  delaySeconds: number;
  resumeLeadInSeconds: number;
}

export function enterPhase(p: Playback, phase: Phase, s: PhaseSettings): Playback {
  if (phase === p.phase) return p;
  switch (phase) {
    case 'recording': {
      const resuming = p.phase === 'paused';
      let delayMs = s.delaySeconds * 1000;
      if (resuming) delayMs = p.startDelayUsed ? s.resumeLeadInSeconds * 1000 : p.delayMs;
      const playing = s.mode === 'auto' && (!resuming || p.playingWhenPaused);
      return { ...p, phase, locked: true, delayMs, playing, startDelayUsed: resuming ? p.startDelayUsed : false };
    }
    case 'paused':
      return { ...p, phase, playingWhenPaused: p.playing, playing: false, locked: false };
    case 'countdown':
      return { ...p, phase, playing: false, locked: true };
    case 'selecting':
    case 'finalizing':
      return { ...p, phase, playing: false, locked: true, delayMs: 0 };
    default:
      return { ...p, phase, playing: false, locked: false };
  }
}

export function restart(p: Playback, delaySeconds: number): Playback {
  return { ...p, position: 0, delayMs: p.phase === 'recording' ? delaySeconds * 1000 : 0 };
}

// ---- progress --------------------------------------------------------------------

function two(n: number): string {
  return String(n).padStart(2, '0');
}

export function remainingTime(position: number, wordCount: number, wpm: number): string {
  const seconds = Math.max(0, Math.round(((wordCount - position) / Math.max(1, wpm)) * 60));
  const h = Math.floor(seconds / 3600);
  const m = Math.floor((seconds % 3600) / 60);
  const s = seconds % 60;
  return h > 0 ? `${h}:${two(m)}:${two(s)}` : `${two(m)}:${two(s)}`;
}

export function progressPercent(position: number, wordCount: number): number {
  if (wordCount <= 0) return 0;
  return Math.round((Math.min(position, wordCount) / wordCount) * 100);
}

// ---- navigation ------------------------------------------------------------------

export function changeSpeed(wpm: number, step: number): number {
  return Math.min(240, Math.max(60, wpm + step));
}

// The start of the tenth word before the current one.
export function backTenWords(position: number): number {
  return Math.max(0, Math.ceil(position) - 10);
}

// The next anchor more than 2 characters after the offset, or the previous
// one more than 2 characters before it; the last or first when none is.
export function jumpTarget(anchors: Anchor[], offset: number, forward: boolean): number | null {
  if (anchors.length === 0) return null;
  const sorted = [...anchors].sort((a, b) => a.offset - b.offset);
  if (forward) return (sorted.find((a) => a.offset > offset + 2) ?? sorted[sorted.length - 1]).offset;
  const before = sorted.filter((a) => a.offset < offset - 2);
  return (before.length ? before[before.length - 1] : sorted[0]).offset;
}

export class JumpHistory {
  private readonly stack: number[] = [];
  push(previous: number, next: number): void {
    if (Math.abs(next - previous) <= 1) return;
    this.stack.push(previous);
    if (this.stack.length > 30) this.stack.shift();
  }
  pop(): number | null {
    return this.stack.pop() ?? null;
  }
  get size(): number {
    return this.stack.length;
  }
}

export function newAnchor(kind: 'section' | 'bookmark', existing: Anchor[], offset: number, names: { section: string; bookmark: string }): Anchor {
  const label = `${kind === 'section' ? names.section : names.bookmark} ${existing.length + 1}`;
  return { id: `${kind}-${Date.now().toString(36)}-${existing.length + 1}`, label, offset: Math.max(0, Math.round(offset)) };
}

// An edit replaced `removed` characters at `at` with `inserted` ones: anchors
// behind it move by the change in length, anchors inside it go to its start.
export function shiftAnchors(anchors: Anchor[], at: number, removed: number, inserted: number): Anchor[] {
  return anchors.map((a) => {
    if (a.offset >= at + removed) return { ...a, offset: a.offset + inserted - removed };
    if (a.offset > at) return { ...a, offset: at };
    return a;
  });
}
