import { describe, expect, it } from 'vitest';
import { clone, type Obj } from '../src/nle/document/document';
import type { Cue } from '../src/nle/captions/captions';
import { withTranscriptTimes } from '../src/nle/captions/caption-transcript-times';
import { ownWordTimes, proportionalWordTimes, wordIntervals } from '../src/nle/captions/caption-word-intervals';
import { editorCaptionRasters } from '../src/nle/export/export-captions';
import { popPeak } from '../src/nle/captions/caption-word-rasters';
import type { CuePainter } from '../src/nle/reels/reels-rasters';
import { CAPTIONS, captionTrack, captioned } from './nle-caption-fixtures';

const reader = (cues: Cue[]) => async (path: string) => (path === CAPTIONS ? cues : null);

// A painter that writes each word, a lit one as colour:word and a hidden
// one as dots, and the box as [] around them; 10 px a character, 80 px
// high, each word's place given.
const painter: CuePainter = (words, style) => {
  const text = words.map((w) => (w.hidden ? '.'.repeat(w.text.length) : w.color ? `${w.color}:${w.text}` : w.text)).join(' ');
  const boxed = style.background === 'rgba(0, 0, 0, 0)' ? text : `[${text}]`;
  let x = 0;
  const boxes = words.map((w) => {
    const box = { x: x * 10, y: 0, width: w.text.length * 10, height: 80 };
    x += w.text.length + 1;
    return box;
  });
  return { png: btoa(boxed), width: words.map((w) => w.text).join(' ').length * 10, height: 80, words: boxes };
};
const HD = { width: 1920, height: 1080 };
const shown = (rasters: Obj[] | null) => rasters?.map((r) => [atob(String(r.png)), r.startUs, r.endUs, r.ageStartUs, r.ageEndUs]);

describe('word timings of a cue', () => {
  it('shares the cue between its words by their length, the last ending with the cue', () => {
    expect(proportionalWordTimes(0, 1_000_000, ['ab', 'cde'])).toEqual([[0, 400_000], [400_000, 1_000_000]]);
    // 1/3 of a microsecond rounds down, 2/3 up; a character is a code point.
    expect(proportionalWordTimes(0, 10, ['a', 'b', 'c'])).toEqual([[0, 3], [3, 7], [7, 10]]);
    expect(proportionalWordTimes(100, 400, ['é', '😀'])).toEqual([[100, 250], [250, 400]]);
  });

  it("takes the cue's own timings only when each word has one, in order, inside the cue", () => {
    const good = [{ startUs: 1_000_000, endUs: 1_200_000 }, { startUs: 1_500_000.4, endUs: 2_000_000 }];
    expect(ownWordTimes(1_000_000, 2_000_000, 2, good)).toEqual([[1_000_000, 1_200_000], [1_500_000, 2_000_000]]);
    const refused: [string, unknown][] = [
      ['one too few', good.slice(0, 1)],
      ['overlapping', [good[0], { startUs: 1_100_000, endUs: 2_000_000 }]],
      ['past the cue', [good[0], { startUs: 1_500_000, endUs: 2_000_001 }]],
      ['before the cue', [{ startUs: 999_999, endUs: 1_200_000 }, good[1]]],
      ['empty word', [good[0], { startUs: 1_500_000, endUs: 1_500_000 }]],
      ['text times', [good[0], { startUs: '1500000', endUs: 2_000_000 }]],
      ['not a list', { 0: good[0] }],
    ];
    for (const [name, words] of refused) expect([name, ownWordTimes(1_000_000, 2_000_000, 2, words)]).toEqual([name, null]);
  });
});

describe("word timings from a caption document's transcript", () => {
  const token = (text: string, startUs: number, endUs: number, precision = 'word') => ({ text, startUs, endUs, precision });
  const cue: Cue = { id: 'a', startUs: 1_000_000, endUs: 2_000_000, text: 'Hello  Vexlo' };
  const timedBy = (tokens: unknown[], cues: Cue[] = [cue]) => withTranscriptTimes(cues, { cues: [], reelsTranscript: { tokens } })[0].words;

  it('times a cue by the tokens starting in it when they are exactly its words', () => {
    // Given in any order; a token before the cue and one at its end are not its own.
    const tokens = [token('Vexlo', 1_400_000, 1_900_000), token('before', 500_000, 1_000_000), token(' Hello ', 1_000_000, 1_300_000), token('after', 2_000_000, 2_100_000)];
    expect(timedBy(tokens)).toEqual([{ startUs: 1_000_000, endUs: 1_300_000 }, { startUs: 1_400_000, endUs: 1_900_000 }]);
  });

  it("keeps a cue's own timings, and leaves it untimed when the tokens differ from its words", () => {
    const own = { ...cue, words: [{ startUs: 1_000_000, endUs: 1_100_000 }, { startUs: 1_100_000, endUs: 1_200_000 }] };
    expect(timedBy([token('Hello', 1_000_000, 1_300_000), token('Vexlo', 1_400_000, 1_900_000)], [own])).toEqual(own.words);
    const refused: [string, unknown[]][] = [
      ['other case', [token('hello', 1_000_000, 1_300_000), token('Vexlo', 1_400_000, 1_900_000)]],
      ['segment timing', [token('Hello', 1_000_000, 1_300_000), token('Vexlo', 1_400_000, 1_900_000, 'segment')]],
      ['one word short', [token('Hello', 1_000_000, 1_300_000)]],
      ['two words in one', [token('Hello Vexlo', 1_000_000, 1_900_000)]],
      ['one word more', [token('Hello', 1_000_000, 1_300_000), token('Vexlo', 1_400_000, 1_900_000), token('!', 1_950_000, 1_990_000)]],
      ['past the cue', [token('Hello', 1_000_000, 1_300_000), token('Vexlo', 1_400_000, 2_100_000)]],
    ];
    for (const [name, tokens] of refused) expect([name, timedBy(tokens)]).toEqual([name, undefined]);
  });
});

describe('word intervals of a cue', () => {
  it('cuts the window at each word boundary inside it, with its active and started words', () => {
    const words: [number, number][] = [[1_000_000, 1_500_000], [1_600_000, 2_000_000], [2_000_000, 3_500_000]];
    expect(wordIntervals(1_000_000, 3_000_000, words)).toEqual([
      { startUs: 1_000_000, endUs: 1_500_000, activeWord: 0, startedWords: 1 },
      // The pause between two words lights no word for a highlight.
      { startUs: 1_500_000, endUs: 1_600_000, activeWord: null, startedWords: 1 },
      { startUs: 1_600_000, endUs: 2_000_000, activeWord: 1, startedWords: 2 },
      { startUs: 2_000_000, endUs: 3_000_000, activeWord: 2, startedWords: 3 },
    ]);
  });

  it('leaves out an interval within one centisecond, as the subtitle file does', () => {
    const words: [number, number][] = [[0, 1_004_000], [1_004_000, 2_000_000]];
    expect(wordIntervals(1_000_000, 2_000_000, words)).toEqual([{ startUs: 1_004_000, endUs: 2_000_000, activeWord: 1, startedWords: 2 }]);
  });
});

describe('word animations for the GPU compositor', () => {
  const CUES: Cue[] = [
    { id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' },
    { id: 'c', startUs: 6_000_000, endUs: 7_000_000, text: 'Go\nbye', words: [{ startUs: 6_000_000, endUs: 6_200_000 }, { startUs: 6_500_000, endUs: 7_000_000 }] },
  ];

  it('paints one picture per word interval, lighting the active word in its colour', async () => {
    const rasters = await editorCaptionRasters(captioned({ wordAnimation: 'highlight', activeWordColor: '#00e5ff', uppercase: true }), HD, reader(CUES), painter);
    // The motion runs over the whole cue in every picture of it.
    expect(shown(rasters)).toEqual([
      ['[#00e5ff:HELLO VEXLO]', 1_000_000, 2_000_000, 1_000_000, 3_000_000],
      ['[HELLO #00e5ff:VEXLO]', 2_000_000, 3_000_000, 1_000_000, 3_000_000],
      ['[#00e5ff:GO BYE]', 6_000_000, 6_200_000, 6_000_000, 7_000_000],
      ['[GO BYE]', 6_200_000, 6_500_000, 6_000_000, 7_000_000],
      ['[GO #00e5ff:BYE]', 6_500_000, 7_000_000, 6_000_000, 7_000_000],
    ]);
    // Every picture of a cue lies where the cue's single picture would.
    expect(new Set(rasters!.slice(0, 2).map((r) => JSON.stringify([r.rect, r.pivot])))).toHaveLength(1);
  });

  it('keeps every spoken word lit for karaoke, in the default colour without a valid one', async () => {
    const rasters = await editorCaptionRasters(captioned({ wordAnimation: 'karaoke', activeWordColor: 'cyan' }), HD, reader(CUES.slice(1)), painter);
    expect(shown(rasters)).toEqual([
      // The same picture through two intervals is one raster.
      ['[#C4DF68:Go bye]', 6_000_000, 6_500_000, 6_000_000, 7_000_000],
      ['[#C4DF68:Go #C4DF68:bye]', 6_500_000, 7_000_000, 6_000_000, 7_000_000],
    ]);
  });

  it('maps the words through the clip as it maps the cue', async () => {
    const fast = clone(captioned({ wordAnimation: 'highlight' }));
    Object.assign(captionTrack(fast).clips[0], { timelineStartUs: 500_000, durationUs: 2_000_000, speed: 2 });
    // Source 1 s…3 s plays from 1 s to 2 s, its words split at 1.5 s.
    expect(shown(await editorCaptionRasters(fast, HD, reader(CUES.slice(0, 1)), painter))).toEqual([
      ['[#C4DF68:Hello Vexlo]', 1_000_000, 1_500_000, 1_000_000, 2_000_000],
      ['[Hello #C4DF68:Vexlo]', 1_500_000, 2_000_000, 1_000_000, 2_000_000],
    ]);
  });

  it('pops the spoken word: left out of the cue, drawn alone over it, growing as it starts', async () => {
    const rasters = await editorCaptionRasters(captioned({ wordAnimation: 'pop', activeWordColor: '#00e5ff' }), HD, reader(CUES.slice(1)), painter);
    expect(shown(rasters)).toEqual([
      ['[.. bye]', 6_000_000, 6_200_000, 6_000_000, 7_000_000],
      ['#00e5ff:Go ...', 6_000_000, 6_200_000, 6_000_000, 7_000_000],
      // No word is spoken here: the cue alone, nothing popping.
      ['[Go bye]', 6_200_000, 6_500_000, 6_000_000, 7_000_000],
      ['[Go ...]', 6_500_000, 7_000_000, 6_000_000, 7_000_000],
      ['.. #00e5ff:bye', 6_500_000, 7_000_000, 6_000_000, 7_000_000],
    ]);
    // The word's picture lies on the cue's; it grows about its own middle
    // from the moment it is spoken, for 120 ms, by the room it takes.
    expect(rasters![1]).toMatchObject({ rect: rasters![0].rect, pivot: rasters![0].pivot, motion: rasters![0].motion });
    const [x, y] = rasters![0].rect as number[];
    expect(rasters![1].pop).toEqual({ startUs: 6_000_000, peak: 1.15, pivot: [x + 10, y + 40], durationUs: 120_000 });
    expect(rasters![4].pop).toEqual({ startUs: 6_500_000, peak: 1.15, pivot: [x + 45, y + 40], durationUs: 120_000 });
    expect(rasters!.filter((r) => r.pop === undefined)).toHaveLength(3);
  });

  it('grows a long word less, and times the pop in playing time on a faster clip', async () => {
    // 0.252 of the font size over the word's estimated advance, at most 15 %.
    expect([popPeak('I'), popPeak('GO'), popPeak('wonder'), popPeak('MMMMMMMMMMMMMMMMMMMMMMMMMMMMMM'), popPeak('')]).toEqual([1.15, 1.15, 1.069, 1.01, 1]);
    const fast = clone(captioned({ wordAnimation: 'pop' }));
    Object.assign(captionTrack(fast).clips[0], { speed: 2 });
    const rasters = await editorCaptionRasters(fast, HD, reader(CUES.slice(0, 1)), painter);
    expect(rasters!.map((r) => (r.pop as Obj | undefined)?.durationUs ?? null)).toEqual([null, 240_000, null, 240_000]);
  });

  it('staggers the words: the box from the cue, each word alone over it from its own start', async () => {
    const rasters = await editorCaptionRasters(captioned({ wordStagger: 'word', animation: 'slide' }), HD, reader(CUES.slice(1)), painter);
    // Every picture lies where the cue's would; the motion is the style's,
    // started by the cue for the box and by its word for each. A picture
    // unchanged through the intervals is one raster.
    expect(shown(rasters)).toEqual([
      ['[.. ...]', 6_000_000, 7_000_000, 6_000_000, 7_000_000],
      ['Go ...', 6_000_000, 7_000_000, 6_000_000, 7_000_000],
      ['.. bye', 6_500_000, 7_000_000, 6_500_000, 7_000_000],
    ]);
    expect(new Set(rasters!.map((r) => JSON.stringify([r.rect, r.pivot, r.motion])))).toHaveLength(1);
    expect(rasters![0].motion).toMatchObject({ entry: 'slide', stagger: true, legacy: false });
    // Each look of the words is painted once, however many intervals show it.
    let asked = 0;
    const counting: CuePainter = (words, style, maxWidth) => (asked++, painter(words, style, maxWidth));
    await editorCaptionRasters(captioned({ wordStagger: 'word' }), HD, reader(CUES.slice(1)), counting);
    expect(asked).toBe(3);
  });

  it('lights and pops staggered words as it does whole cues', async () => {
    const lit = await editorCaptionRasters(captioned({ wordStagger: 'word', wordAnimation: 'karaoke', activeWordColor: '#00e5ff' }), HD, reader(CUES.slice(1)), painter);
    expect(shown(lit)).toEqual([
      ['[.. ...]', 6_000_000, 7_000_000, 6_000_000, 7_000_000],
      ['#00e5ff:Go ...', 6_000_000, 7_000_000, 6_000_000, 7_000_000],
      ['.. #00e5ff:bye', 6_500_000, 7_000_000, 6_500_000, 7_000_000],
    ]);
    const popped = await editorCaptionRasters(captioned({ wordStagger: 'word', wordAnimation: 'pop', activeWordColor: '#00e5ff' }), HD, reader(CUES.slice(1)), painter);
    // A popped word pops only in its own interval, and is plain after it.
    expect(shown(popped)).toEqual([
      ['[.. ...]', 6_000_000, 7_000_000, 6_000_000, 7_000_000],
      ['#00e5ff:Go ...', 6_000_000, 6_200_000, 6_000_000, 7_000_000],
      ['Go ...', 6_200_000, 7_000_000, 6_000_000, 7_000_000],
      ['.. #00e5ff:bye', 6_500_000, 7_000_000, 6_500_000, 7_000_000],
    ]);
    expect(popped!.map((r) => (r.pop as Obj | undefined)?.startUs ?? null)).toEqual([null, 6_000_000, null, 6_500_000]);
  });

  it('sends nothing for a staggered cue of more words than the compositor draws at once', async () => {
    const words = (n: number): Cue[] => [{ id: 'w', startUs: 0, endUs: 10_000_000, text: Array.from({ length: n }, (_, i) => `w${i}`).join(' ') }];
    const style = { wordStagger: 'word' };
    // The box and fifteen words at the cue's end: sixteen pictures at once.
    const fifteen = await editorCaptionRasters(captioned(style), HD, reader(words(15)), painter);
    expect(fifteen?.map((r) => r.endUs)).toEqual(Array(16).fill(10_000_000));
    expect(await editorCaptionRasters(captioned(style), HD, reader(words(16)), painter)).toBeNull();
  });

  it('paints the word effects of the extended layout as well', async () => {
    const styles: Obj[] = [{ wordAnimation: 'pop', extendedStyle: true, wordStyles: '[{}]' }, { wordAnimation: 'highlight', extendedStyle: true }, { wordAnimation: 'karaoke', extendedStyle: true, emphasisMode: 'longest' }];
    for (const style of styles)
      expect([style, (await editorCaptionRasters(captioned(style), HD, reader(CUES), painter))?.length]).toEqual([style, expect.any(Number)]);
  });

  it('lights nothing for a word animation it does not know', async () => {
    const rasters = await editorCaptionRasters(captioned({ wordAnimation: 'bounce' }), HD, reader(CUES.slice(0, 1)), painter);
    expect(shown(rasters)).toEqual([['[Hello Vexlo]', 1_000_000, 3_000_000, 1_000_000, 3_000_000]]);
  });
});
