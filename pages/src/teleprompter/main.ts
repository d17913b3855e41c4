// The teleprompter window: a small script editor that becomes a scrolling
// prompter while a recording runs. The native side keeps the window out of
// the video, places it and lets clicks through while recording; the page
// keeps the script, scrolls it and reads the user's keys.
import '../styles/tokens.css';
import './teleprompter.css';
import { emit, invoke, listen } from '../bridge';
import {
  ACTIONS, DRAFT_KEY, JumpHistory, STOPPED, actionFor, advance, assignKey, backTenWords, changeSpeed, draftOf, enterPhase,
  globalActionOf, jumpTarget, keyText, leadIn, newAnchor, offsetOfPosition, positionOfOffset, positionOfScroll, progressPercent,
  remainingTime, restart, sanitizeHtml, scrollOfPosition, settingsOf, shiftAnchors, wordsOf,
  type Action, type Draft, type Mode, type Phase, type Playback, type ScrollEntry, type TeleprompterSettings, type Word,
} from './model';
import { languageOf, text, type Language } from './texts';
import { FontLibrary, familyOf } from '../shared/fonts';
import { el, setShown } from '../shared/dom';
import { errorText } from '../shared/error-text';

const FONTS = ['Manrope', 'Arial', 'Verdana', 'Tahoma', 'Calibri', 'Times New Roman', 'Inter', 'Segoe UI', 'Georgia', 'Consolas'];
const HIGHLIGHTS = ['#dbeaa6', '#f8d8c4', '#cfe4dc', '#d9d4ef', '#f4e6a8'];
const COLOURS = ['#252522', '#f3f2ed', '#6b7f42', '#c86f43', '#746fa8'];
const DIRECTIONS = ['north', 'south', 'east', 'west', 'north-east', 'north-west', 'south-east', 'south-west'];

let language: Language = 'ru';
let settings: TeleprompterSettings = settingsOf(null);
let draft: Draft = draftOf(null, '');
let playback: Playback = { ...STOPPED };
let words: Word[] = [];
let scrollTable: ScrollEntry[] = [];
let assigning: Action | null = null;
const history = new JumpHistory();

function button(cls: string, label: string, parent: HTMLElement, onClick: () => void): HTMLButtonElement {
  const b = el('button', `vx-tp-button ${cls}`, parent);
  b.type = 'button';
  b.textContent = label;
  b.title = label;
  b.addEventListener('click', onClick);
  return b;
}

function applyTheme(theme: unknown): void {
  const dark = theme === 'dark' || (theme !== 'light' && matchMedia('(prefers-color-scheme: dark)').matches);
  document.documentElement.dataset.theme = dark ? 'dark' : 'light';
}

// ---- the page --------------------------------------------------------------------

const root = el('div', 'vx-tp', document.body);
const bar = el('div', 'vx-tp-bar', root);
const handle = el('div', 'vx-tp-handle', bar);
const modeSelect = el('select', 'vx-tp-select', bar);
const play = button('vx-tp-play', '', bar, () => togglePlay());
const restartButton = button('vx-tp-restart', '', bar, () => {
  jumpTo(0);
  playback = restart(playback, draft.delaySeconds);
  render();
});
const slower = button('vx-tp-slower', '−', bar, () => runAction('speedDecrease'));
const speed = el('span', 'vx-tp-speed', bar);
const faster = button('vx-tp-faster', '+', bar, () => runAction('speedIncrease'));
const fontSelect = el('select', 'vx-tp-select vx-tp-font', bar);
const fontFile = Object.assign(el('input', 'vx-tp-font-file', bar),
  { type: 'file', accept: '.ttf,.otf,.woff,.woff2,font/ttf,font/otf,font/woff,font/woff2', hidden: true });
const addFont = button('vx-tp-add-font', 'A+', bar, () => fontFile.click());
const fontProblem = el('span', 'vx-tp-font-problem', bar);
fontProblem.setAttribute('role', 'alert');
const addSection = button('vx-tp-add-section', '§', bar, () => addAnchor('section'));
const addBookmark = button('vx-tp-add-bookmark', '★', bar, () => addAnchor('bookmark'));
const keysButton = button('vx-tp-keys', '⌨', bar, () => {
  keysPanel.hidden = !keysPanel.hidden;
  render();
});
const hide = button('vx-tp-hide', '×', bar, () => {
  invoke('hide_recording_teleprompter').then(() => emit('recording-teleprompter-visibility-changed', { armed: true, visible: false }),
    (e) => console.error('hide_recording_teleprompter', e));
});
const format = el('div', 'vx-tp-format', root);
const viewport = el('div', 'vx-tp-viewport', root);
const editor = el('div', 'vx-tp-editor', viewport);
const band = el('div', 'vx-tp-band', root);
const voicePanel = el('div', 'vx-tp-voice', root);
const footer = el('div', 'vx-tp-footer', root);
const progress = el('span', 'vx-tp-progress', footer);
const remaining = el('span', 'vx-tp-remaining', footer);
const keysPanel = Object.assign(el('div', 'vx-tp-keys-panel', root), { hidden: true });
for (const direction of DIRECTIONS) {
  const grip = el('div', `vx-tp-grip vx-tp-grip-${direction}`, root);
  grip.addEventListener('mousedown', (e) => {
    if (e.button !== 0) return;
    e.preventDefault();
    invoke('start_recording_teleprompter_resize', { direction }).catch((err) => console.error('resize', err));
  });
}
handle.addEventListener('mousedown', (e) => {
  if (e.button !== 0) return;
  e.preventDefault();
  invoke('start_recording_teleprompter_drag').catch((err) => console.error('drag', err));
});

for (const colour of HIGHLIGHTS) {
  const swatch = button('vx-tp-swatch', '', format, () => document.execCommand('hiliteColor', false, colour));
  swatch.style.background = colour;
  swatch.title = colour;
}
for (const colour of COLOURS) {
  const swatch = button('vx-tp-swatch vx-tp-ink', 'A', format, () => document.execCommand('foreColor', false, colour));
  swatch.style.color = colour;
  swatch.title = colour;
}
button('vx-tp-bold', 'B', format, () => document.execCommand('bold'));
button('vx-tp-italic', 'I', format, () => document.execCommand('italic'));
button('vx-tp-underline', 'U', format, () => document.execCommand('underline'));

// ---- text and positions -------------------------------------------------------------

// The script's text with its blocks as line breaks, and where each text node starts in it.
function scriptText(): { text: string; nodes: { node: Text; start: number }[] } {
  let out = '';
  const nodes: { node: Text; start: number }[] = [];
  const walk = (n: Node) => {
    if (n.nodeType === Node.TEXT_NODE) {
      nodes.push({ node: n as Text, start: out.length });
      out += (n as Text).data;
      return;
    }
    const name = n.nodeName;
    if (name === 'BR') out += '\n';
    const block = name === 'P' || name === 'DIV';
    if (block && out && !out.endsWith('\n')) out += '\n';
    n.childNodes.forEach(walk);
    if (block && !out.endsWith('\n')) out += '\n';
  };
  editor.childNodes.forEach(walk);
  return { text: out, nodes };
}

let scriptCache: ReturnType<typeof scriptText> = { text: '', nodes: [] };

function rebuild(): void {
  scriptCache = scriptText();
  words = wordsOf(scriptCache.text);
  const lineHeight = (draft.fontSize * draft.lineHeight) / 100;
  editor.style.paddingTop = `${leadIn(viewport.clientHeight, window.innerWidth, lineHeight)}px`;
  editor.style.paddingBottom = `${viewport.clientHeight}px`;
  const bandY = (viewport.clientHeight * settings.reading.readLinePositionPercent) / 100;
  const top = viewport.getBoundingClientRect().top - viewport.scrollTop;
  const table: ScrollEntry[] = [];
  let lastY = Number.NEGATIVE_INFINITY;
  words.forEach((w, i) => {
    const y = charCentre(w.start);
    if (y === null || Math.abs(y - lastY) <= 1) return;
    lastY = y;
    table.push({ position: i, offset: Math.max(0, y - top - bandY) });
  });
  if (table.length) table.push({ position: words.length, offset: table[table.length - 1].offset + lineHeight });
  scrollTable = table;
}

function charCentre(offset: number): number | null {
  const at = [...scriptCache.nodes].reverse().find((n) => n.start <= offset);
  if (!at) return null;
  const range = document.createRange();
  const local = Math.min(offset - at.start, at.node.data.length);
  range.setStart(at.node, local);
  range.setEnd(at.node, Math.min(local + 1, at.node.data.length));
  const r = range.getBoundingClientRect();
  return r.height ? r.top + r.height / 2 : null;
}

let programmaticScroll = false;
function scrollToPosition(): void {
  programmaticScroll = true;
  viewport.scrollTop = scrollOfPosition(scrollTable, playback.position);
}

function jumpTo(position: number): void {
  const before = offsetOfPosition(words, playback.position);
  playback = { ...playback, position };
  history.push(before, offsetOfPosition(words, position));
  scrollToPosition();
}

// ---- storing -----------------------------------------------------------------------

let settingsTimer: ReturnType<typeof setTimeout> | undefined;
let offsetStoredAt = 0;

function storeDraft(): void {
  draft = { ...draft, html: sanitizeHtml(editor.innerHTML), readingOffset: offsetOfPosition(words, playback.position) };
  localStorage.setItem(DRAFT_KEY, JSON.stringify(draft));
}

function changed(): void {
  storeDraft();
  clearTimeout(settingsTimer);
  settingsTimer = setTimeout(() => {
    invoke('save_teleprompter_settings', { teleprompter: settingsFromDraft() }).catch((e) =>
      console.error('save_teleprompter_settings', e),
    );
  }, 180);
}

function storeReadingOffset(force = false): void {
  const now = performance.now();
  if (!force && now - offsetStoredAt < 400) return;
  offsetStoredAt = now;
  storeDraft();
}

function settingsFromDraft(): TeleprompterSettings {
  const s = structuredClone(settings);
  s.preferredMode = draft.mode;
  s.autoWordsPerMinute = draft.wpm;
  s.loop = draft.loop;
  s.startDelaySeconds = draft.delaySeconds;
  s.style.fontSizePx = draft.fontSize;
  s.style.lineHeightPercent = draft.lineHeight;
  s.style.alignment = draft.alignment;
  s.style.backgroundOpacityPercent = draft.backgroundOpacity;
  s.style.textOpacityPercent = draft.textOpacity;
  s.style.fontRef = draft.fontId ? { kind: 'library', fontId: draft.fontId } : { kind: 'builtin', id: draft.fontFamily.toLowerCase().replace(/[^a-z0-9-]+/g, '-') };
  return s;
}

// ---- actions -------------------------------------------------------------------------

function togglePlay(): void {
  playback = { ...playback, playing: !playback.playing };
  render();
}

function currentOffset(): number {
  return offsetOfPosition(words, playback.position);
}

function runAction(action: Action): void {
  switch (action) {
    case 'playPause':
      togglePlay();
      return;
    case 'rewindTenWords':
      jumpTo(backTenWords(playback.position));
      break;
    case 'previousSection':
    case 'nextSection':
    case 'previousBookmark':
    case 'nextBookmark': {
      const anchors = action.endsWith('Section') ? draft.sections : draft.bookmarks;
      const target = jumpTarget(anchors, currentOffset(), action.startsWith('next'));
      if (target !== null) jumpTo(positionOfOffset(words, target));
      break;
    }
    case 'speedDecrease':
    case 'speedIncrease':
      draft = { ...draft, wpm: changeSpeed(draft.wpm, action === 'speedIncrease' ? 5 : -5) };
      changed();
      break;
    case 'undoJump': {
      const back = history.pop();
      if (back !== null) {
        playback = { ...playback, position: positionOfOffset(words, back) };
        scrollToPosition();
      }
      break;
    }
  }
  render();
}

function caretOffset(): number | null {
  const sel = getSelection();
  if (!sel || sel.rangeCount === 0 || !editor.contains(sel.anchorNode)) return null;
  const at = scriptCache.nodes.find((n) => n.node === sel.anchorNode);
  return at ? at.start + sel.anchorOffset : null;
}

function addAnchor(kind: 'section' | 'bookmark'): void {
  const offset = caretOffset() ?? currentOffset();
  const names = { section: text('section', language), bookmark: text('bookmark', language) };
  if (kind === 'section') draft = { ...draft, sections: [...draft.sections, newAnchor(kind, draft.sections, offset, names)].slice(0, 200) };
  else draft = { ...draft, bookmarks: [...draft.bookmarks, newAnchor(kind, draft.bookmarks, offset, names)].slice(0, 200) };
  changed();
  render();
}

// ---- phases --------------------------------------------------------------------------

function setPhase(phase: Phase): void {
  const wasLocked = playback.locked;
  playback = enterPhase(playback, phase, {
    mode: draft.mode, delaySeconds: draft.delaySeconds, resumeLeadInSeconds: settings.resumeLeadInSeconds,
  });
  if (playback.locked !== wasLocked) {
    invoke('set_recording_teleprompter_interactive', { interactive: !playback.locked }).catch((e) =>
      console.error('set_recording_teleprompter_interactive', e),
    );
  }
  render();
}

let lastFrame = performance.now();
function frame(now: number): void {
  const delta = now - lastFrame;
  lastFrame = now;
  const before = playback;
  playback = advance(playback, delta, draft.wpm, words.length, draft.loop);
  if (playback.position !== before.position) {
    scrollToPosition();
    storeReadingOffset();
  }
  if (playback.playing !== before.playing) render();
  else renderProgress();
  requestAnimationFrame(frame);
}

// ---- drawing --------------------------------------------------------------------------

// Called on every animation frame, so it writes only what changed: a script
// standing still repaints nothing (its glass blur included).
function renderProgress(): void {
  setShown(progress, settings.reading.showProgress, `${progressPercent(playback.position, words.length)}%`);
  setShown(remaining, settings.reading.showRemainingTime, remainingTime(playback.position, words.length, draft.wpm));
}

function render(): void {
  root.style.setProperty('--vx-tp-bg-opacity', String(draft.backgroundOpacity / 100));
  root.style.setProperty('--vx-tp-text-opacity', String(draft.textOpacity / 100));
  bar.style.opacity = String(draft.controlsOpacity / 100);
  root.dataset.preset = settings.style.backgroundPreset;
  root.classList.toggle('vx-tp-locked', playback.locked);
  editor.contentEditable = playback.locked ? 'false' : 'true';
  editor.style.fontFamily = `${familyOf(draft.fontFamily, draft.fontId)}, var(--vx-font-ui)`;
  editor.style.fontSize = `${draft.fontSize}px`;
  editor.style.lineHeight = `${draft.lineHeight}%`;
  editor.style.textAlign = draft.alignment;
  editor.style.fontWeight = String(settings.style.fontWeight);
  editor.style.letterSpacing = `${settings.style.letterSpacingTenthsPx / 10}px`;
  editor.style.width = `${settings.style.columnWidthPercent}%`;
  band.hidden = !settings.reading.readLineEnabled;
  band.style.top = `calc(${viewport.offsetTop}px + ${(viewport.clientHeight * settings.reading.readLinePositionPercent) / 100}px)`;
  play.textContent = playback.playing ? '❚❚' : '▶';
  play.title = text('rehearse', language);
  play.classList.toggle('vx-tp-on', playback.playing);
  restartButton.textContent = '⟲';
  restartButton.title = text('restart', language);
  handle.title = text('move', language);
  hide.title = text('hide', language);
  slower.title = text('speedDecrease', language);
  faster.title = text('speedIncrease', language);
  addSection.title = text('addSection', language);
  addBookmark.title = text('addBookmark', language);
  keysButton.title = text('shortcuts', language);
  speed.textContent = text('wpm', language, draft.wpm);
  modeSelect.value = draft.mode;
  voicePanel.hidden = draft.mode !== 'voice';
  voicePanel.textContent = `${text('voiceUnavailable', language)} · ${text('unavailable', language)}`;
  fontSelect.value = draft.fontId ?? draft.fontFamily;
  addFont.title = text('addFont', language);
  addFont.setAttribute('aria-label', addFont.title);
  renderKeys();
  renderProgress();
}

let keyNote = '';
function renderKeys(): void {
  keysPanel.replaceChildren();
  for (const action of ACTIONS) {
    const row = el('div', 'vx-tp-key-row', keysPanel);
    el('span', 'vx-tp-key-name', row).textContent = text(action, language);
    const key = button('vx-tp-key', '', row, () => {
      assigning = action;
      keyNote = '';
      renderKeys();
    });
    key.dataset.action = action;
    key.textContent = assigning === action ? text('pressKeys', language) : (settings.keyboardShortcuts[action] ?? text('none', language));
  }
  if (keyNote) el('div', 'vx-tp-key-note', keysPanel).textContent = keyNote;
}

function fillSelects(): void {
  modeSelect.replaceChildren();
  for (const mode of ['manual', 'auto', 'voice'] as Mode[]) {
    const o = el('option', '', modeSelect);
    o.value = mode;
    o.textContent = text(mode, language);
  }
  fontSelect.replaceChildren();
  for (const font of FONTS) {
    const o = el('option', '', fontSelect);
    o.value = font;
    o.textContent = font;
  }
  for (const font of fonts.fonts) {
    const o = el('option', '', fontSelect);
    o.value = font.id;
    o.textContent = font.name;
  }
}

// ---- the application's fonts ------------------------------------------------------------

const fonts = new FontLibrary({
  invoke,
  addFace: async (id, dataUrl) => {
    const face = new FontFace(id, `url(${dataUrl})`);
    await face.load();
    document.fonts.add(face);
  },
});

async function loadFonts(): Promise<void> {
  try {
    await fonts.load();
  } catch (e) {
    console.error('list_application_fonts', e);
  }
  fillSelects();
  render();
  rebuild();
}

function chooseFont(value: string): void {
  const name = fonts.nameOf(value);
  draft = name === null ? { ...draft, fontFamily: value, fontId: null } : { ...draft, fontFamily: name, fontId: value };
  changed();
  render();
  rebuild();
}

fontFile.addEventListener('change', () => {
  const file = fontFile.files?.[0];
  fontFile.value = '';
  if (!file) return;
  fontProblem.textContent = '';
  const reader = new FileReader();
  reader.onload = () => {
    const url = String(reader.result);
    fonts
      .import(file.name, file.type, url.slice(url.indexOf(',') + 1))
      .then((font) => {
        fillSelects();
        chooseFont(font.id);
      })
      .catch((error: unknown) => {
        fontProblem.textContent = errorText(error);
      });
  };
  reader.onerror = () => (fontProblem.textContent = text('fontUnreadable', language));
  reader.readAsDataURL(file);
});

modeSelect.addEventListener('change', () => {
  draft = { ...draft, mode: modeSelect.value as Mode };
  changed();
  render();
});
fontSelect.addEventListener('change', () => chooseFont(fontSelect.value));

// ---- input -----------------------------------------------------------------------------

let previousText = '';
editor.addEventListener('input', () => {
  const before = previousText;
  rebuild();
  const after = scriptCache.text;
  // The changed stretch: common head and tail of the old and new text.
  let head = 0;
  while (head < before.length && head < after.length && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < before.length - head && tail < after.length - head &&
         before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  const removed = before.length - head - tail, inserted = after.length - head - tail;
  draft = {
    ...draft,
    sections: shiftAnchors(draft.sections, head, removed, inserted),
    bookmarks: shiftAnchors(draft.bookmarks, head, removed, inserted),
  };
  previousText = after;
  changed();
  renderProgress();
});
editor.addEventListener('paste', (e) => {
  const html = e.clipboardData?.getData('text/html');
  if (!html) return;
  e.preventDefault();
  document.execCommand('insertHTML', false, sanitizeHtml(html));
});
viewport.addEventListener('scroll', () => {
  if (programmaticScroll) {
    programmaticScroll = false;
    return;
  }
  playback = { ...playback, position: positionOfScroll(scrollTable, viewport.scrollTop) };
  storeReadingOffset();
  renderProgress();
});

function typing(target: EventTarget | null): boolean {
  if (!(target instanceof HTMLElement)) return false;
  if (target.closest('input, textarea, select')) return true;
  return !playback.locked && editor.contains(target);
}

window.addEventListener('keydown', (e) => {
  if (assigning) {
    e.preventDefault();
    if (e.code === 'Escape') {
      assigning = null;
      keyNote = '';
      renderKeys();
      return;
    }
    const combo = keyText(e);
    if (!combo) return;
    const result = assignKey(settings.keyboardShortcuts, assigning, combo);
    if ('takenBy' in result) {
      keyNote = text('alreadyAssigned', language, text(result.takenBy, language));
    } else {
      settings = { ...settings, keyboardShortcuts: result.keys };
      assigning = null;
      keyNote = '';
      changed();
    }
    renderKeys();
    return;
  }
  if (typing(e.target)) return;
  const combo = keyText(e);
  const action = combo ? actionFor(settings.keyboardShortcuts, combo) : null;
  if (!action) return;
  e.preventDefault();
  runAction(action);
});
document.addEventListener('visibilitychange', () => {
  if (document.visibilityState === 'hidden') storeReadingOffset(true);
});
window.addEventListener('resize', () => {
  rebuild();
  scrollToPosition();
  render();
});

// ---- start -------------------------------------------------------------------------------

async function start(): Promise<void> {
  invoke('get_interface_theme').then(applyTheme, () => applyTheme('system'));
  try {
    language = languageOf(await invoke('get_interface_language'));
  } catch {
    language = 'ru';
  }
  document.documentElement.lang = language;
  draft = draftOf(localStorage.getItem(DRAFT_KEY), text('placeholder', language));
  try {
    const all = (await invoke('get_settings')) as Record<string, unknown>;
    settings = settingsOf(all?.teleprompter);
    const style = settings.style;
    draft = {
      ...draft,
      mode: settings.preferredMode,
      wpm: settings.autoWordsPerMinute,
      fontSize: style.fontSizePx,
      lineHeight: style.lineHeightPercent,
      alignment: style.alignment,
      backgroundOpacity: style.backgroundOpacityPercent,
      textOpacity: style.textOpacityPercent,
      delaySeconds: settings.startDelaySeconds,
      loop: settings.loop,
      fontId: style.fontRef.kind === 'library' ? style.fontRef.fontId : draft.fontId,
    };
  } catch (e) {
    console.error('get_settings', e);
  }
  fillSelects();
  editor.innerHTML = draft.html;
  editor.spellcheck = false;
  render();
  rebuild();
  previousText = scriptCache.text;
  playback = { ...playback, position: positionOfOffset(words, draft.readingOffset) };
  scrollToPosition();
  await listen('video-runtime-changed', (payload) => {
    const phase = (payload as Record<string, unknown> | null)?.phase;
    if (typeof phase === 'string') setPhase(phase as Phase);
  });
  // Its global shortcuts, pressed while another program has the keyboard.
  await listen('teleprompter-shortcut-pressed', (payload) => {
    const action = globalActionOf(payload);
    if (action) runAction(action);
  });
  await listen('interface-language-changed', () => location.reload());
  await listen('font-library-changed', () => void loadFonts());
  await loadFonts();
  requestAnimationFrame(frame);
  document.documentElement.dataset.ready = 'true';
}

void start();
