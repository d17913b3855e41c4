import { describe, expect, it } from 'vitest';
import type { Obj } from '../src/nle/document/document';
import type { Cue } from '../src/nle/captions/captions';
import {
  fitStyledLines, layoutStyledLines, normalizeCaptionWord, resolveWordStyles, type WordStyle,
} from '../src/nle/captions/caption-word-styles';
import { editorCaptionRasters } from '../src/nle/export/export-captions';
import type { CuePainter } from '../src/nle/reels/reels-rasters';
import { CAPTIONS, captioned } from './nle-caption-fixtures';

const rules = (list: unknown[]) => ({ wordStyles: JSON.stringify(list) });
const resolved = (style: Obj, words = ['one', 'two', 'three'], cueId: string | null = 'cue') => resolveWordStyles(style, cueId, words);
const BASE: WordStyle = { scale: 1, backgroundOpacity: 1, weight: 600, uppercase: false };
const EMPHASIS: WordStyle = { color: '#FFD60A', scale: 1.15, backgroundOpacity: 1, weight: 800, uppercase: false };
// The emphasised words of a caption, by their positions.
const picked = (style: Obj, text: string) =>
  resolveWordStyles(style, 'cue', text.split(' '))!.flatMap((s, i) => (s.color === EMPHASIS.color ? [i] : []));

describe('word style rules', () => {
  it('drops the whole list for one rule it cannot read', () => {
    const cases: [string, Obj, boolean][] = [
      ['a list given as JSON, not as its text', { wordStyles: [{ color: '#ff0000' }] as unknown as Obj[] }, false],
      ['500 rules', rules(Array(500).fill({ color: '#ff0000' })), true],
      ['501 rules', rules(Array(501).fill({ color: '#ff0000' })), false],
      ['a key no rule has, after two good rules', rules([{ color: '#ff0000' }, { scale: 2 }, { fontSize: 20 }]), false],
      ['word 10000', rules([{ word: 10000 }]), true],
      ['word 10001', rules([{ word: 10001 }]), false],
      ['word -1', rules([{ word: -1 }]), false],
      ['word written 3.0', { wordStyles: '[{"word": 3.0}]' }, false],
      ['word written -0', { wordStyles: '[{"word":-0}]' }, false],
      ['word written 1e1', { wordStyles: '[{"word":1e1}]' }, false],
      ['"word" as a text of a rule', { wordStyles: '[{"text": "word", "word" : 2}]' }, true],
      ['scale 0.3 and 3', rules([{ scale: 0.3 }, { scale: 3 }]), true],
      ['scale 0.29', rules([{ scale: 0.29 }]), false],
      ['background opacity 1', rules([{ backgroundOpacity: 1 }]), true],
      ['background opacity 1.01', rules([{ backgroundOpacity: 1.01 }]), false],
      ['a colour of three digits', rules([{ color: '#fff' }]), false],
      ['a text of only marks', rules([{ text: '?!' }]), false],
      ['a text of 201 characters', rules([{ text: 'é'.repeat(201) }]), false],
      ['an empty cue id', rules([{ cueId: '' }]), false],
      ['a background neither null nor a colour', rules([{ background: 'red' }]), false],
      ['text that is not JSON', { wordStyles: '[{}' }, false],
      ['JSON with more after the list', { wordStyles: '[{}] []' }, false],
      ['an empty rule', rules([{}]), true],
    ];
    for (const [name, style, kept] of cases) expect([name, resolved(style) !== null]).toEqual([name, kept]);
  });

  it('applies the rules that match a word in turn, each setting only what it gives', () => {
    const style = {
      emphasisMode: 'longest', emphasisBackground: '#00ff00',
      ...rules([
        { text: 'THREE!', color: '#ff0000' },
        { word: 2, background: null },
        { word: 0, weight: 650, scale: 2, uppercase: true, background: '#0000ff', backgroundOpacity: 0.5 },
        { word: 0, weight: 649 },
        { cueId: 'cue', word: 1, color: '#123456' },
        { cueId: 'other', color: '#654321' },
      ]),
    };
    expect(resolved(style)).toEqual([
      { ...BASE, weight: 600, scale: 2, uppercase: true, background: '#0000ff', backgroundOpacity: 0.5 },
      { ...BASE, color: '#123456' },
      // The emphasis keeps its size and weight under a rule of a colour,
      // and loses its box to a rule that removes it.
      { ...EMPHASIS, color: '#ff0000' },
    ]);
    // Without a cue identifier (a text override) no cue's rule applies.
    expect(resolved(style, ['one', 'two', 'three'], null)![1]).toEqual(BASE);
  });

  it('normalises words as it compares them', () => {
    const cases = [['Hello,', 'hello'], ["(Don't)", "don't"], ['...', ''], ['ÉCOLE!', 'école'], ['«Straße»', 'straße'], ['42%', '42']];
    for (const [word, norm] of cases) expect([word, normalizeCaptionWord(word)]).toEqual([word, norm]);
  });
});

describe('emphasis', () => {
  it('picks the words the mode names', () => {
    const cases: [Obj, string, number[]][] = [
      [{ emphasisMode: 'longest' }, 'a bb cc!', [1]],
      [{ emphasisMode: 'longest' }, '... !!', []],
      [{ emphasisMode: 'words', emphasisWords: 'New York; go' }, 'I love new york, go!', [2, 3, 4]],
      [{ emphasisMode: 'words', emphasisWords: 'la la' }, 'la la la', [0, 1, 2]],
      [{ emphasisMode: 'words', emphasisWords: 'new york city' }, 'new york', []],
      [{ emphasisMode: 'words', emphasisWords: 'x,\n;go' }, 'go x', [0, 1]],
      [{ emphasisMode: 'words', emphasisWords: `${'a'.repeat(4094)},go` }, 'go', []],
      [{ emphasisMode: 'words', emphasisWords: `${'é'.repeat(4093)},go` }, 'go', [0]],
      [{ emphasisMode: 'words', emphasisWords: ['go'] as unknown as string }, 'go', []],
      [{ emphasisMode: 'every' }, 'a b c d e f g', [2, 5]],
      [{ emphasisMode: 'every', emphasisEvery: 0 }, 'a b c', [0, 1, 2]],
      [{ emphasisMode: 'every', emphasisEvery: 2.5 }, 'a b c d e f', [2, 5]],
      [{ emphasisMode: 'every', emphasisEvery: 1.5 }, 'a b c d', [1, 3]],
      [{ emphasisMode: 'every', emphasisEvery: 100 }, Array(100).fill('w').join(' '), [49, 99]],
      [{ emphasisMode: 'every', emphasisEvery: '2' }, 'a b c d e f', [2, 5]],
      [{ emphasisMode: 'Longest' }, 'a bb', []],
    ];
    for (const [style, text, flags] of cases) expect([style, text, picked({ ...style, ...rules([{}]) }, text)]).toEqual([style, text, flags]);
  });

  it('gives no word styles without a mode or a rule, and the base look to every word with only a rule', () => {
    expect(resolved({ emphasisMode: 'none' })).toBeNull();
    expect(resolved({ emphasisColor: '#ff0000' })).toBeNull();
    expect(resolved(rules([{}]))).toEqual([BASE, BASE, BASE]);
    expect(resolved({ fontWeight: 749, ...rules([{}]) })![0].weight).toBe(700);
  });

  it('reads the look of the emphasis, every bad value at its default', () => {
    const look = (style: Obj) => resolved({ emphasisMode: 'every', emphasisEvery: 1, ...style }, ['w'])![0];
    const cases: [Obj, WordStyle][] = [
      [{}, EMPHASIS],
      [{ emphasisColor: '#fff' }, EMPHASIS],
      [{ emphasisColor: '#ffd60a' }, { ...EMPHASIS, color: '#ffd60a' }],
      [{ emphasisBackground: '#112233', emphasisBackgroundOpacity: 1.5 }, { ...EMPHASIS, background: '#112233', backgroundOpacity: 1 }],
      [{ emphasisBackground: '#112233', emphasisBackgroundOpacity: -0.5 }, { ...EMPHASIS, background: '#112233', backgroundOpacity: 0 }],
      [{ emphasisBackground: 'blue', emphasisBackgroundOpacity: '0.5' }, EMPHASIS],
      [{ emphasisScale: 0.1, emphasisWeight: 950, emphasisUppercase: true }, { ...EMPHASIS, scale: 0.3, weight: 900, uppercase: true }],
      [{ emphasisScale: 'big', emphasisWeight: 449, emphasisUppercase: 'yes' }, { ...EMPHASIS, weight: 400 }],
    ];
    for (const [style, s] of cases) expect([style, look(style)]).toEqual([style, s]);
  });
});

describe('the layout of restyled words', () => {
  const plain = (n: number) => Array<WordStyle>(n).fill(BASE);
  const lines = (text: string, limit: number, styles: WordStyle[], size = 10) =>
    layoutStyledLines(text, size, limit, styles).map((l) => [l.text, Math.round(l.width * 1000) / 1000, l.words]);

  it('counts a word at its scale and a space at 0.28 of the font size', () => {
    // "ab" and "cd" are 1.12 font sizes each.
    expect(lines('ab cd', 25.21, plain(2))).toEqual([['ab cd', 25.2, [0, 1]]]);
    expect(lines('ab cd', 25.19, plain(2))).toEqual([['ab', 11.2, [0]], ['cd', 11.2, [1]]]);
    const larger = [BASE, { ...BASE, scale: 1.5 }];
    expect(lines('ab cd', 30.81, larger)).toEqual([['ab cd', 30.8, [0, 1]]]);
    expect(lines('ab cd', 30, larger)).toEqual([['ab', 11.2, [0]], ['cd', 16.8, [1]]]);
    // Upper-cased by its style, "ll" (0.56) measures as "LL" (1.12).
    expect(lines('ll ab', 30, [{ ...BASE, uppercase: true }, BASE])).toEqual([['LL ab', 25.2, [0, 1]]]);
  });

  it("keeps the text's own lines, counting words across them, and never breaks a word", () => {
    expect(lines('ab\r\ncd ef\n', 100, [BASE, BASE, { ...BASE, scale: 2 }])).toEqual([['ab', 11.2, [0]], ['cd ef', 36.4, [1, 2]]]);
    expect(lines('abcdefgh x', 20, plain(2))).toEqual([['abcdefgh', 44.8, [0]], ['x', 5.6, [1]]]);
    expect(lines(' \n\n  \n', 100, plain(0))).toEqual([]);
    // Words past the styles are measured plain.
    expect(lines('ab cd', 100, [])).toEqual([['ab cd', 25.2, [0, 1]]]);
  });

  it('shrinks the font down to 60 % until the lines fit their budget', () => {
    const fit = (text: string, limit: number, rows: number, size = 10) => fitStyledLines(text, size, limit, rows, plain(text.split(/\s+/).length));
    // One word wider than the limit at 60 %: 60 %, and 28.8 of a size of 48.
    const wide = fit('abcdefghij', 20, 2, 48);
    expect(wide.scale * 48).toBeCloseTo(28.8, 9);
    expect(wide.lines.map((l) => l.text)).toEqual(['abcdefghij']);
    // Two lines of the text's own within the limit fit one row as well.
    expect(fit('ab\ncd', 20, 1)).toMatchObject({ scale: 1, lines: [{ text: 'ab' }, { text: 'cd' }] });
    // "aaaa aaaa" is 47.6 wide in one line: it fits a line of 40 at 40 / 47.6.
    const shrunk = fit('aaaa aaaa', 40, 1);
    expect(shrunk.scale).toBeLessThanOrEqual(40 / 47.6);
    expect(shrunk.scale).toBeGreaterThan(40 / 47.6 - 0.4 / 2 ** 14);
    expect(shrunk.lines.map((l) => l.text)).toEqual(['aaaa aaaa']);
    expect(fit('aaaa aaaa', 40, 2)).toMatchObject({ scale: 1, lines: [{ text: 'aaaa' }, { text: 'aaaa' }] });
  });
});

const reader = (cues: Cue[]) => async (path: string) => (path === CAPTIONS ? cues : null);
// A painter that writes each word with its look: colour, size and weight,
// box, a hidden word as dots; its line breaks as |; 10 px a character.
const asked: { fontSize: number; maxWidth: number }[] = [];
const painter: CuePainter = (words, style, maxWidth) => {
  asked.push({ fontSize: style.fontSize, maxWidth });
  const look = (w: (typeof words)[number]) =>
    (w.hidden ? '.'.repeat(w.text.length) : `${w.color ? `${w.color}:` : ''}${w.text}`) +
    (w.scale !== undefined ? `*${w.scale}/${w.weight}` : '') + (w.background ? `[${w.background}]` : '');
  const text = words.map((w, i) => (i === 0 ? '' : w.lineStart ? '|' : ' ') + look(w)).join('');
  return { png: btoa(text), width: 400, height: 80, words: words.map((_, i) => ({ x: i * 50, y: 0, width: 40, height: 80 })) };
};
const HD = { width: 1920, height: 1080 };
const painted = async (style: Obj, cues: Cue[]) => (await editorCaptionRasters(captioned(style), HD, reader(cues), painter))?.map((r) => [atob(String(r.png)), r.startUs, r.endUs, r.ageStartUs]);

describe('restyled words painted for the compositor', () => {
  it('paints each word in its look, in the lines and at the size the subtitle file has them', async () => {
    asked.length = 0;
    const style = {
      fontSize: 100, maxWidth: 0.5, rows: 1, uppercase: true, emphasisMode: 'words', emphasisWords: 'layer',
      emphasisBackground: '#ff0000', emphasisBackgroundOpacity: 0.5,
      ...rules([{ cueId: 'caption-1', word: 0, color: '#00ff00' }, { text: 'of', uppercase: false, color: '#ffffff' }]),
    };
    const cues: Cue[] = [
      { id: '', startUs: 0, endUs: 1_000_000, text: 'skipped' },
      { id: '', startUs: 1_000_000, endUs: 2_000_000, text: ' Every layer\nof it ' },
    ];
    // Two lines of the text's own in a budget of one: each within the 960
    // pixels at its full size, so no shrinking; the second cue without an
    // id is "caption-1".
    const rasters = await painted(style, cues.slice(1).concat(cues[0]).reverse());
    expect(rasters![1]).toEqual(['#00ff00:EVERY #FFD60A:LAYER*1.15/800[rgba(255, 0, 0, 0.4980392156862745)]|#ffffff:OF IT', 1_000_000, 2_000_000, 1_000_000]);
    expect(asked.at(-1)).toEqual({ fontSize: 100, maxWidth: 1920 });
    // A style of its own size for a word, once the words no longer fit.
    asked.length = 0;
    const shrunk = await painted({ ...style, emphasisScale: 3 }, cues);
    expect(shrunk![1][0]).toContain('#FFD60A:LAYER*3/800');
    // "EVERY LAYER" (0.56 × 4 + 0.86 + 0.56 + 0.28 + 0.56 × 4 + 0.28 + 0.86) of a 100 pixel font with the emphasis at 3 wide.
    expect(asked.at(-1)!.fontSize).toBeLessThan(100);
    expect(asked.at(-1)!.fontSize).toBeGreaterThan(60);
  });

  it('lights an animated word over its own colour, and leaves a popping word its box', async () => {
    const cue: Cue[] = [{ id: 'c', startUs: 0, endUs: 1_000_000, text: 'go now', words: [{ startUs: 0, endUs: 500_000 }, { startUs: 500_000, endUs: 1_000_000 }] }];
    const style = { activeWordColor: '#0000ff', ...rules([{ color: '#ff0000', background: '#ffffff' }]) };
    expect(await painted({ ...style, wordAnimation: 'highlight' }, cue)).toEqual([
      ['#0000ff:go[rgba(255, 255, 255, 1)] #ff0000:now[rgba(255, 255, 255, 1)]', 0, 500_000, 0],
      ['#ff0000:go[rgba(255, 255, 255, 1)] #0000ff:now[rgba(255, 255, 255, 1)]', 500_000, 1_000_000, 0],
    ]);
    // The popping word leaves its text, not its box, in the cue's picture;
    // it pops alone in the active colour, without a box.
    expect((await painted({ ...style, wordAnimation: 'pop' }, cue))!.slice(0, 2)).toEqual([
      ['..[rgba(255, 255, 255, 1)] #ff0000:now[rgba(255, 255, 255, 1)]', 0, 500_000, 0],
      ['#0000ff:go ...', 0, 500_000, 0],
    ]);
  });

  it('enters a staggered word with its box, over the cue box without any', async () => {
    const cue: Cue[] = [{ id: 'c', startUs: 0, endUs: 1_000_000, text: 'go now', words: [{ startUs: 0, endUs: 500_000 }, { startUs: 500_000, endUs: 1_000_000 }] }];
    const style = { wordStagger: 'word', emphasisMode: 'longest', emphasisBackground: '#000000' };
    const box = '[rgba(0, 0, 0, 1)]';
    expect(await painted(style, cue)).toEqual([
      ['.. ...*1.15/800', 0, 1_000_000, 0],
      ['go ...*1.15/800', 0, 1_000_000, 0],
      [`.. #FFD60A:now*1.15/800${box}`, 500_000, 1_000_000, 500_000],
    ]);
    // The hidden word keeps its room at its size. Popping, the word's box
    // enters beside its pop.
    expect(await painted({ ...style, wordAnimation: 'pop' }, cue)).toEqual([
      ['.. ...*1.15/800', 0, 1_000_000, 0],
      ['#C4DF68:go ...*1.15/800', 0, 500_000, 0],
      ['go ...*1.15/800', 500_000, 1_000_000, 0],
      [`.. ...*1.15/800${box}`, 500_000, 1_000_000, 500_000],
      ['.. #C4DF68:now*1.15/800', 500_000, 1_000_000, 500_000],
    ]);
  });

  it('paints restyled words in the extended layout in the weights its font has, in its look and place', async () => {
    // The program's Oswald in 400 and 700 only: every weight asked goes to
    // the nearer of the two.
    const loaded: number[] = [];
    const fonts = async (_family: string, weight: number) => (loaded.push(weight), { weight: weight < 550 ? 400 : 700 });
    const style = {
      extendedStyle: true, fontFamily: 'Oswald', horizontalAlign: 'left', verticalAlign: 'top', positionX: 0.1, positionY: 0.1, textOverride: 7,
      emphasisMode: 'words', emphasisWords: 'layer', emphasisWeight: 900, emphasisUppercase: true,
      ...rules([{ text: 'of', weight: 500, background: '#ff0000', scale: 0.5 }]),
    };
    const cue: Cue[] = [{ id: 'c', startUs: 0, endUs: 1_000_000, text: 'every layer of it' }];
    const rasters = await editorCaptionRasters(captioned(style), HD, reader(cue), painter, fonts);
    // The base 600 and the emphasis 900 drawn at 700, the rule's 500 at 400;
    // a word at the base weight still differs from the 600 the words are
    // compared with, as in the subtitle file.
    expect(atob(String(rasters![0].png))).toBe('every*1/700 #FFD60A:LAYER*1.15/700 of*0.5/400[rgba(255, 0, 0, 1)] it*1/700');
    expect(loaded.sort()).toEqual([600, 700, 900, 500].sort());
    // Placed by the layout's anchor, the block's top left at it.
    expect(rasters![0].pivot).toEqual([192, 108]);
    // With a text override, the override's words are restyled, never by a
    // rule of the cue, and the plain weight is not compared with 600 once
    // the style gives one.
    const over = await editorCaptionRasters(captioned({ ...style, fontWeight: 700, textOverride: 'one layer\nof them', ...rules([{ cueId: 'c', color: '#00ff00' }]) }), HD, reader(cue), painter, fonts);
    expect(atob(String(over![0].png))).toBe('one #FFD60A:LAYER*1.15/700|of them');
  });
});
