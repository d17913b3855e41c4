import { describe, expect, it } from 'vitest';
import type { Obj } from '../src/nle/document/document';
import type { Cue } from '../src/nle/captions/captions';
import { boundedAxis, captionFont, extendedLayout, firstFamilyName } from '../src/nle/captions/caption-extended-style';
import { editorCaptionRasters } from '../src/nle/export/export-captions';
import type { CaptionStyle, CuePainter } from '../src/nle/reels/reels-rasters';
import { faceMetrics } from '../src/nle/captions/caption-fonts';
import { CAPTIONS, captioned } from './nle-caption-fixtures';
import { readFileSync } from 'node:fs';
import { resolve } from 'node:path';

const ext = (more: Obj) => extendedLayout({ extendedStyle: true, ...more }, 1920, 1080);

describe('the extended caption layout read as the subtitles read it', () => {
  it('aligns by the numpad and anchors by position and offset', () => {
    const cases: [Obj, number, [number, number]][] = [
      [{}, 2, [960, 993.6]],
      [{ horizontalAlign: 'left', verticalAlign: 'top' }, 7, [960, 993.6]],
      [{ horizontalAlign: 'right', verticalAlign: 'middle' }, 6, [960, 993.6]],
      [{ horizontalAlign: 'Left', verticalAlign: 'TOP' }, 2, [960, 993.6]],
      [{ positionX: 0.25, positionY: 0.1, offsetX: -20, offsetY: 30 }, 2, [460, 138]],
      [{ positionX: 2, positionY: -1, offsetX: 9000, offsetY: -9000 }, 2, [1920 + 8192, -8192]],
      [{ positionX: '0.1', offsetX: Number.NaN }, 2, [960, 993.6]],
    ];
    for (const [style, alignment, anchor] of cases) {
      const layout = ext(style);
      expect([style, layout.alignment, layout.anchor.map((v) => Math.round(v * 1000) / 1000)]).toEqual([style, alignment, anchor]);
    }
  });

  it('keeps a bounded anchor inside its cell of the 3 × 3 grid', () => {
    // Left column of 1920: 153.6 + 486 at most, 153.6 − 153 at least.
    expect(ext({ regionBounded: true, horizontalAlign: 'left', offsetX: 500 }).anchor[0]).toBeCloseTo(639.6, 9);
    expect(ext({ regionBounded: true, horizontalAlign: 'left', offsetX: -500 }).anchor[0]).toBeCloseTo(0.6, 9);
    // Position is not read, nor the ±8192 limit applied first.
    const top = ext({ regionBounded: true, verticalAlign: 'top', positionY: 0.9, offsetY: 20_000 });
    expect(top.anchor[1]).toBeCloseTo(86.4 + 273, 9);
    for (const cell of [0, 1, 2] as const)
      for (const size of [1080, 1919, 7]) {
        for (const offset of [-1e9, -1, 0, 1, 1e9]) {
          const v = boundedAxis(cell, size, offset);
          expect(v).toBeGreaterThanOrEqual((cell * size) / 3 - 1e-9);
          expect(v).toBeLessThanOrEqual(((cell + 1) * size) / 3 + 1e-9);
        }
      }
  });

  it('finds the font among the three names and the program’s families', () => {
    const cases: [unknown, string, boolean][] = [
      ['Segoe UI, sans-serif', 'Segoe UI', false],
      ["'Georgia'", 'Georgia', false],
      ['consolas', 'Arial', false],
      ['manrope', 'Manrope', true],
      ['  "Playfair Display" , serif', 'Playfair Display', true],
      ['Nonexistent Sans', 'Arial', false],
      [42, 'Arial', false],
      [undefined, 'Arial', false],
    ];
    for (const [value, name, shipped] of cases) expect([value, captionFont(value as string)]).toEqual([value, { name, shipped }]);
    expect(firstFamilyName(` '"Rubik Mono One"' , x`)).toBe('Rubik Mono One');
  });

  it('switches the outline, the shadows and the box as the style says', () => {
    expect(ext({ outlineEnabled: false, outlineWidth: 5 }).outlineWidth).toBe(0);
    expect(ext({ outlineEnabled: 'no', outlineWidth: 5 }).outlineWidth).toBe(5);
    expect(ext({ outlineWidth: 50 }).outlineWidth).toBe(16);
    expect(ext({ textShadow: 10 }).simpleShadow).toBe(5);
    expect(ext({ textShadow: 99 }).simpleShadow).toBe(10);
    // Any shadowEnabled takes the hard shadow away; only true draws the soft one.
    const off = ext({ shadowEnabled: false, textShadow: 10 });
    expect([off.simpleShadow, off.softShadow]).toEqual([0, null]);
    const soft = ext({ shadowEnabled: true, textShadow: 10, shadowAngle: 90, shadowDistance: 300, shadowBlur: 150, shadowColor: '#102030', shadowOpacity: 0.5 });
    expect(soft.simpleShadow).toBe(0);
    expect(soft.softShadow).toMatchObject({ blur: 100, color: '#102030', opacity: 1 - 128 / 255 });
    expect([soft.softShadow!.dx, soft.softShadow!.dy].map((v) => Math.round(v * 1e6) / 1e6)).toEqual([0, 200]);
    const corner = ext({ shadowEnabled: true }).softShadow!;
    expect([corner.dx, corner.dy, corner.blur]).toEqual([4 * Math.cos(Math.PI / 4), 4 * Math.sin(Math.PI / 4), 6]);
    expect(ext({ backgroundOpacity: 0 }).boxDrawn).toBe(false);
    expect(ext({ backgroundEnabled: false }).boxDrawn).toBe(false);
    expect(ext({ backgroundEnabled: 'no' }).boxDrawn).toBe(true);
    expect([ext({ outlineColor: '#abc' }).outlineColor, ext({ outlineColor: '#A1b2C3' }).outlineColor]).toEqual(['#000000', '#A1b2C3']);
    expect([ext({ textOverride: 'Hi' }).textOverride, ext({ textOverride: 3 }).textOverride]).toEqual(['Hi', null]);
    expect([ext({}).weight, ext({ fontWeight: 'bold' }).weight, ext({ fontWeight: 449 }).weight, ext({ fontWeight: 2000 }).weight]).toEqual([700, 600, 400, 900]);
  });
});

describe('the program’s caption faces', () => {
  it('are sized by the Windows ascent and descent of their files, as the subtitles size them', () => {
    const font = (file: string) => new Uint8Array(readFileSync(resolve(__dirname, '../../resources/motion-templates/_fonts', file)));
    // Oswald's horizontal header says 1.193 and 0.289: the subtitles go by
    // its OS/2 table's 1.325 and 0.377 instead.
    expect(faceMetrics(font('Oswald-Bold.ttf'))).toEqual({ ascent: 1.325, descent: 0.377 });
    expect(faceMetrics(font('Manrope-Bold.ttf'))).toEqual({ ascent: 1.066, descent: 0.3 });
    const cut = font('Oswald-Bold.ttf').subarray(0, 300);
    for (const bytes of [new Uint8Array(0), new Uint8Array(64), cut]) expect(faceMetrics(bytes)).toBeNull();
  });
});

const CUES: Cue[] = [
  { id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' },
  { id: 'b', startUs: 4_000_000, endUs: 5_000_000, text: 'one two three', words: [
    { startUs: 4_000_000, endUs: 4_300_000 }, { startUs: 4_300_000, endUs: 4_600_000 }, { startUs: 4_600_000, endUs: 5_000_000 }] },
];
const reader = async (path: string) => (path === CAPTIONS ? CUES : null);
const HD = { width: 1920, height: 1080 };

// 10 px a character, one line of 80 px, the block 12 px in from each side.
const asked: { text: string; style: CaptionStyle }[] = [];
const painter: CuePainter = (words, style) => {
  const text = words.map((w) => (w.hidden ? '_' : w.text)).join(' ');
  asked.push({ text, style });
  // Hidden words keep their room.
  const width = words.map((w) => w.text).join(' ').length * 10;
  return { png: btoa(text), width: width + 24, height: 104, block: { x: 12, y: 12, width, height: 80 } };
};

describe('extended captions for the compositor', () => {
  it('aligns each picture’s block of lines to the anchor and scales it about the anchor', async () => {
    const cases: [Obj, [number, number, number, number], [number, number]][] = [
      // Bottom centre at (960, 993.6): the block's bottom centre there.
      [{}, [893, 902, 134, 104], [960, 993.6]],
      [{ horizontalAlign: 'left', verticalAlign: 'top', positionX: 0.1, positionY: 0.1 }, [180, 96, 134, 104], [192, 108]],
      [{ horizontalAlign: 'right', verticalAlign: 'middle', positionX: 1, positionY: 0.5 }, [1798, 488, 134, 104], [1920, 540]],
    ];
    for (const [style, rect, pivot] of cases) {
      const rasters = await editorCaptionRasters(captioned({ extendedStyle: true, ...style }), HD, reader, painter);
      expect([style, rasters?.[0].rect, rasters?.[0].pivot]).toEqual([style, rect, pivot]);
    }
    // At half the size the anchor and the look shrink with the frame.
    asked.length = 0;
    const style = { extendedStyle: true, horizontalAlign: 'left', verticalAlign: 'top', positionX: 0.1, positionY: 0.1, offsetX: 20, outlineWidth: 4, textShadow: 6 };
    const half = await editorCaptionRasters(captioned(style), { width: 960, height: 540 }, reader, painter);
    expect(half?.[0].pivot).toEqual([106, 54]);
    expect(asked[0].style.extended).toMatchObject({ outline: 2, shadow: 1.5, align: 'left', family: '"Arial", sans-serif', weight: 700 });
  });

  it('loads a font the program ships before painting, and paints nothing when it cannot be had', async () => {
    const loaded: string[] = [];
    const metrics = { ascent: 1.325, descent: 0.377 };
    const fonts = async (family: string, weight: number) => (loaded.push(`${family} ${weight}`), { weight: 600, metrics });
    asked.length = 0;
    const style = { extendedStyle: true, fontFamily: 'oswald', fontWeight: 640 };
    expect(await editorCaptionRasters(captioned(style), HD, reader, painter, fonts)).toHaveLength(2);
    expect(loaded).toEqual(['Oswald 600']);
    expect(asked[0].style.extended).toMatchObject({ family: '"Oswald"', weight: 600, metrics });
    const failing = async () => Promise.reject(new Error('no face'));
    expect(await editorCaptionRasters(captioned(style), HD, reader, painter, failing)).toBeNull();
    // A font of the system is not asked for.
    loaded.length = 0;
    expect(await editorCaptionRasters(captioned({ ...style, fontFamily: 'Georgia' }), HD, reader, painter, fonts)).toHaveLength(2);
    expect(loaded).toEqual([]);
  });

  it('leaves the box out when the style has none, and shows the override instead of every cue', async () => {
    asked.length = 0;
    await editorCaptionRasters(captioned({ extendedStyle: true, backgroundEnabled: false, textOverride: 'Fixed words here', uppercase: true }), HD, reader, painter);
    expect(asked.map((a) => [a.text, a.style.background])).toEqual([
      ['FIXED WORDS HERE', 'rgba(0, 0, 0, 0)'],
      ['FIXED WORDS HERE', 'rgba(0, 0, 0, 0)'],
    ]);
    asked.length = 0;
    await editorCaptionRasters(captioned({ extendedStyle: true, backgroundOpacity: 0.5 }), HD, reader, painter);
    // The box's alpha as the subtitle file writes it, a whole byte.
    expect(asked[0].style.background).toBe(`rgba(17, 21, 19, ${127 / 255})`);
    // The plain path never reads the override.
    asked.length = 0;
    await editorCaptionRasters(captioned({ textOverride: 'Fixed' }), HD, reader, painter);
    expect(asked[0].text).toBe('Hello Vexlo');
  });

  it('animates the words of an override only when it has as many words as the cue', async () => {
    const texts = async (override: string) => {
      asked.length = 0;
      const style = { extendedStyle: true, wordAnimation: 'pop', activeWordColor: '#00e5ff', textOverride: override };
      const rasters = await editorCaptionRasters(captioned(style), HD, reader, painter);
      return rasters?.filter((r) => Number(r.startUs) >= 4_000_000).map((r) => [atob(String(r.png)), r.startUs, r.pop !== undefined]);
    };
    // Three words over three timed words: each pops in its turn.
    expect(await texts('uno dos tres')).toEqual([
      ['_ dos tres', 4_000_000, false], ['uno _ _', 4_000_000, true],
      ['uno _ tres', 4_300_000, false], ['_ dos _', 4_300_000, true],
      ['uno dos _', 4_600_000, false], ['_ _ tres', 4_600_000, true],
    ]);
    expect(await texts('just two')).toEqual([['just two', 4_000_000, false]]);
  });
});
