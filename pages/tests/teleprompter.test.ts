import { describe, expect, it } from 'vitest';
import {
  DEFAULT_KEYS, JumpHistory, STOPPED, advance, assignKey, backTenWords, changeSpeed, draftOf, enterPhase, jumpTarget,
  keyText, keyboardShortcutsOf, leadIn, offsetOfPosition, positionOfOffset, positionOfScroll, progressPercent,
  remainingTime, restart, sanitizeHtml, scrollOfPosition, settingsOf, shiftAnchors, wordsOf, type Playback,
  globalActionOf,
} from '../src/teleprompter/model';
import { text } from '../src/teleprompter/texts';

const placeholder = text('placeholder', 'en');

describe('draft', () => {
  it('replaces another version or unreadable text by the defaults', () => {
    for (const stored of [JSON.stringify({ version: 2, html: '<p>x</p>', wpm: 100 }), '{', null, '"text"']) {
      const d = draftOf(stored, placeholder);
      expect(d.html).toBe(`<p>${placeholder}</p>`);
      expect([d.mode, d.wpm, d.fontFamily, d.fontId, d.fontSize, d.lineHeight, d.alignment]).toEqual(
        ['manual', 135, 'Manrope', null, 32, 135, 'center']);
      expect([d.backgroundOpacity, d.textOpacity, d.controlsOpacity, d.delaySeconds, d.loop]).toEqual([55, 100, 100, 2, false]);
    }
  });
  it('limits and rounds every field', () => {
    const d = draftOf(JSON.stringify({
      version: 1, html: '<p>a</p>', mode: 'fast', wpm: 500, fontSize: 10.6, lineHeight: 99, alignment: 'justify',
      backgroundOpacity: 0, textOpacity: 20, controlsOpacity: 101, delaySeconds: 31.4, loop: 'yes',
      fontId: 'font:' + 'ab'.repeat(32), readingOffset: 3_000_000,
      sections: [{ id: 'x'.repeat(90), label: '  Intro  ', offset: -3 }, { id: 1, label: 'bad', offset: 2 }],
      bookmarks: Array.from({ length: 250 }, (_, i) => ({ id: `b${i}`, label: `B${i}`, offset: i })),
    }), placeholder);
    expect([d.mode, d.wpm, d.fontSize, d.lineHeight, d.alignment]).toEqual(['manual', 240, 18, 100, 'center']);
    expect([d.backgroundOpacity, d.textOpacity, d.controlsOpacity, d.delaySeconds, d.loop]).toEqual([5, 40, 100, 30, false]);
    expect(d.fontId).toBe('font:' + 'ab'.repeat(32));
    expect(d.readingOffset).toBe(2_000_000);
    expect(d.sections).toEqual([{ id: 'x'.repeat(80), label: 'Intro', offset: 0 }]);
    expect(d.bookmarks).toHaveLength(200);
  });
});

describe('sanitising', () => {
  it('keeps the text, paragraphs, allowed elements and five inline styles', () => {
    const html =
      '<table><tr><td>Cell <a href="https://x.invalid" onclick="steal()">link</a></td></tr></table>' +
      '<p class="c" style="color: #c86f43; background-color: #dbeaa6; font-size: 40px; position: fixed">Hi <b>there</b></p>' +
      '<div><span style="font-weight: 700; font-style: italic; text-decoration: underline; background: url(x)">s</span><br/></div>' +
      '<script>alert(1)</script><style>p{}</style><img src=x onerror=alert(1)><!-- note -->' +
      '<u>u</u><i>i</i><em>e</em><strong>s</strong> 1 < 2 & 3 &amp; <h1>Head</h1>';
    expect(sanitizeHtml(html)).toBe(
      'Cell link' +
      '<p style="color: #c86f43; background-color: #dbeaa6">Hi <b>there</b></p>' +
      '<div><span style="font-weight: 700; font-style: italic; text-decoration: underline">s</span><br></div>' +
      '<u>u</u><i>i</i><em>e</em><strong>s</strong> 1 &lt; 2 &amp; 3 &amp; Head');
  });
  it('closes what was left open and drops stray closings', () => {
    expect(sanitizeHtml('<p><b>bold</p></i>tail')).toBe('<p><b>bold</b></p>tail');
    expect(sanitizeHtml('<span style="color: expression(alert(1))">x</span>')).toBe('<span>x</span>');
  });
});

describe('settings', () => {
  it('normalises the stored section with its defaults', () => {
    const s = settingsOf({
      preferredMode: 'voice', autoWordsPerMinute: 59.5, startDelaySeconds: 'x', resumeLeadInSeconds: 9,
      style: { fontRef: { kind: 'library', fontId: 'font:' + 'c'.repeat(64) }, fontWeight: 900, letterSpacingTenthsPx: -50 },
      reading: { readLinePositionPercent: 10 }, voice: { language: 'de', recovery: 'section', profile: 'fast' },
      globalShortcuts: { showHide: 'Ctrl+Shift+T', playPause: '   ' },
    });
    expect([s.preferredMode, s.autoWordsPerMinute, s.startDelaySeconds, s.resumeLeadInSeconds]).toEqual(['voice', 60, 2, 3]);
    expect(s.style.fontRef).toEqual({ kind: 'library', fontId: 'font:' + 'c'.repeat(64) });
    expect([s.style.fontWeight, s.style.letterSpacingTenthsPx, s.style.backgroundPreset]).toEqual([800, -20, 'glass']);
    expect(s.reading).toEqual({ readLineEnabled: true, readLinePositionPercent: 20, showProgress: true, showRemainingTime: true });
    expect(s.voice).toEqual({ language: 'auto', recovery: 'section', profile: 'balanced' });
    expect(s.globalShortcuts.showHide).toBe('Ctrl+Shift+T');
    expect(s.globalShortcuts.playPause).toBeNull();
    expect(settingsOf({ style: { fontRef: { kind: 'builtin', id: 'Bad Font' } } }).style.fontRef).toEqual({ kind: 'builtin', id: 'manrope' });
  });
  it('gives a key taken by an earlier action back its default, or none', () => {
    const keys = keyboardShortcutsOf({ playPause: 'Alt+KeyP', rewindTenWords: 'Alt+KeyP', nextSection: 'Alt+PageUp' });
    expect(keys.playPause).toBe('Alt+KeyP');
    expect(keys.rewindTenWords).toBe(DEFAULT_KEYS.rewindTenWords);
    expect(keys.previousSection).toBe('Alt+PageUp');
    expect(keys.nextSection).toBe(DEFAULT_KEYS.nextSection);
    const both = keyboardShortcutsOf({ playPause: 'Alt+PageDown', nextSection: 'Alt+PageDown' });
    expect(both.nextSection).toBeNull();
    expect(keyboardShortcutsOf({ undoJump: null }).undoJump).toBeNull();
  });
});

describe('keys', () => {
  const key = (code: string, mods: Partial<Record<'ctrlKey' | 'altKey' | 'shiftKey' | 'metaKey', boolean>> = {}) => ({
    code, ctrlKey: false, altKey: false, shiftKey: false, metaKey: false, ...mods,
  });
  it('writes modifiers in their order before the code', () => {
    expect(keyText(key('ArrowUp', { metaKey: true, shiftKey: true, altKey: true, ctrlKey: true }))).toBe('Ctrl+Alt+Shift+Meta+ArrowUp');
    expect(keyText(key('Space'))).toBe('Space');
    expect(keyText(key('ShiftLeft', { shiftKey: true }))).toBeNull();
    expect(keyText(key('AltRight', { altKey: true }))).toBeNull();
  });
  it('refuses a key another action has', () => {
    const keys = keyboardShortcutsOf({});
    expect(assignKey(keys, 'undoJump', 'Space')).toEqual({ takenBy: 'playPause' });
    const done = assignKey(keys, 'undoJump', 'Ctrl+KeyZ');
    expect('keys' in done && done.keys.undoJump).toBe('Ctrl+KeyZ');
    expect(text('alreadyAssigned', 'en', text('playPause', 'en'))).toBe('Already assigned to Play or pause');
  });
});

describe('reading model', () => {
  it('counts words outside square brackets only', () => {
    const script = 'Hello [pause here] world\n[smile]\nagain [x]y';
    const words = wordsOf(script);
    expect(words.map((w) => script.slice(w.start, w.end))).toEqual(['Hello', 'world', 'again', 'y']);
  });
  it('converts between offsets and positions', () => {
    const script = 'one two three';
    const words = wordsOf(script);
    expect(positionOfOffset(words, 0)).toBe(0);
    expect(positionOfOffset(words, 5)).toBeCloseTo(1 + 1 / 3);
    expect(positionOfOffset(words, 3)).toBe(1);
    expect(positionOfOffset(words, 100)).toBe(3);
    expect(offsetOfPosition(words, 1.5)).toBe(6);
    expect(offsetOfPosition(words, 3)).toBe(13);
  });
  it('shows the remaining time and progress', () => {
    const script = Array.from({ length: 270 }, (_, i) => `w${i}`).join(' ');
    const n = wordsOf(script).length;
    expect(remainingTime(0, n, 135)).toBe('02:00');
    expect(remainingTime(135, n, 135)).toBe('01:00');
    expect(remainingTime(0, 135 * 61, 135)).toBe('1:01:00');
    expect(progressPercent(135, n)).toBe(50);
    expect(progressPercent(0, 0)).toBe(0);
  });
  it('interpolates scroll offsets both ways', () => {
    const table = [{ position: 0, offset: 0 }, { position: 10, offset: 100 }, { position: 12, offset: 150 }];
    expect(scrollOfPosition(table, 5)).toBe(50);
    expect(scrollOfPosition(table, 11)).toBe(125);
    expect(scrollOfPosition(table, 99)).toBe(150);
    expect(positionOfScroll(table, 125)).toBe(11);
    expect(positionOfScroll(table, -5)).toBe(0);
    expect(leadIn(300, 720, 40)).toBeCloseTo(300 * 0.34 - 20);
    expect(leadIn(300, 500, 40)).toBeCloseTo(300 * 0.3 - 20);
    expect(leadIn(20, 720, 40)).toBe(8);
  });
});

describe('playback', () => {
  const settings = { mode: 'auto' as const, delaySeconds: 2, resumeLeadInSeconds: 1 };
  const recording = (): Playback => enterPhase({ ...STOPPED }, 'recording', settings);

  it('uses the delay before advancing and stops at the end', () => {
    let p = recording();
    expect([p.playing, p.locked, p.delayMs]).toEqual([true, true, 2000]);
    p = advance(p, 1500, 120, 100, false);
    expect([p.position, p.delayMs]).toEqual([0, 500]);
    p = advance(p, 1500, 120, 100, false);
    expect(p.position).toBeCloseTo(2);
    expect(p.startDelayUsed).toBe(true);
    p = advance(p, 60_000, 120, 100, false);
    expect([p.position, p.playing]).toEqual([100, false]);
    const looped = advance({ ...recording(), delayMs: 0, position: 99 }, 1000, 120, 100, true);
    expect(looped.position).toBeCloseTo(1);
  });
  it('holds still while paused or finalizing', () => {
    const p = { ...recording(), delayMs: 0 };
    for (const phase of ['paused', 'finalizing'] as const) {
      const held = enterPhase(p, phase, settings);
      expect(advance({ ...held, playing: true }, 1000, 120, 100, false).position).toBe(held.position);
    }
  });
  it('resumes after the lead-in once the start delay ran out, else with the delay left', () => {
    let p = advance(recording(), 2500, 120, 100, false);
    p = enterPhase(p, 'paused', settings);
    expect([p.playing, p.locked, p.playingWhenPaused]).toEqual([false, false, true]);
    p = enterPhase(p, 'recording', settings);
    expect([p.playing, p.delayMs]).toEqual([true, 1000]);

    let q = advance(recording(), 500, 120, 100, false);
    q = enterPhase(enterPhase(q, 'paused', settings), 'recording', settings);
    expect(q.delayMs).toBe(1500);
    // Not playing when paused: it stays stopped on resume.
    let r = { ...advance(recording(), 2500, 120, 100, false), playing: false };
    r = enterPhase(enterPhase(r, 'paused', settings), 'recording', settings);
    expect(r.playing).toBe(false);
  });
  it('locks in the countdown and keeps its delay; clears it when selecting or finalizing', () => {
    const base = { ...STOPPED, delayMs: 700, playing: true };
    expect(enterPhase(base, 'countdown', settings)).toMatchObject({ playing: false, locked: true, delayMs: 700 });
    expect(enterPhase(base, 'selecting', settings)).toMatchObject({ playing: false, locked: true, delayMs: 0 });
    expect(enterPhase({ ...base, phase: 'recording' }, 'ready', settings)).toMatchObject({ playing: false, locked: false });
    expect(enterPhase(base, 'recording', { ...settings, mode: 'manual' }).playing).toBe(false);
    expect(restart({ ...recording(), position: 40 }, 2)).toMatchObject({ position: 0, delayMs: 2000 });
    expect(restart({ ...STOPPED, position: 40, delayMs: 5 }, 2)).toMatchObject({ position: 0, delayMs: 0 });
  });
});

describe('navigation', () => {
  it('changes speed by five within its bounds and goes back ten words', () => {
    expect([changeSpeed(135, 5), changeSpeed(238, 5), changeSpeed(62, -5)]).toEqual([140, 240, 60]);
    expect([backTenWords(25.4), backTenWords(3)]).toEqual([16, 0]);
  });
  it('jumps to the next or previous anchor beyond two characters', () => {
    const anchors = [{ id: 'a', label: 'A', offset: 100 }, { id: 'b', label: 'B', offset: 10 }, { id: 'c', label: 'C', offset: 50 }];
    expect(jumpTarget(anchors, 49, true)).toBe(100);
    expect(jumpTarget(anchors, 10, true)).toBe(50);
    expect(jumpTarget(anchors, 200, true)).toBe(100);
    expect(jumpTarget(anchors, 51, false)).toBe(10);
    expect(jumpTarget(anchors, 5, false)).toBe(10);
    expect(jumpTarget([], 5, false)).toBeNull();
  });
  it('keeps at most thirty jumps to undo, not those of one character', () => {
    const h = new JumpHistory();
    h.push(10, 11);
    expect(h.size).toBe(0);
    for (let i = 0; i < 40; ++i) h.push(i * 10, i * 10 + 5);
    expect(h.size).toBe(30);
    expect(h.pop()).toBe(390);
  });
  it('moves anchors with an edit', () => {
    const anchors = [{ id: 'a', label: 'A', offset: 5 }, { id: 'b', label: 'B', offset: 12 }, { id: 'c', label: 'C', offset: 30 }];
    expect(shiftAnchors(anchors, 10, 5, 2).map((a) => a.offset)).toEqual([5, 10, 27]);
  });
});

describe('a global shortcut handed to the window', () => {
  it.each([
    [{ action: 'playPause' }, 'playPause'],
    [{ action: 'rewindTenWords' }, 'rewindTenWords'],
    [{ action: 'speedDecrease' }, 'speedDecrease'],
    [{ action: 'speedIncrease' }, 'speedIncrease'],
    // "Show or hide" is the native side's own; the keyboard-only actions and
    // anything else are no action.
    [{ action: 'showHide' }, null],
    [{ action: 'undoJump' }, null],
    [{ action: 'nextSection' }, null],
    [{}, null],
    [null, null],
    ['playPause', null],
  ])('%o runs %s', (payload, action) => expect(globalActionOf(payload)).toBe(action));
});
