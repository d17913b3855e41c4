import { describe, expect, it } from 'vitest';
import { blankDocument, clone, rippleDeleteRange, type NleDocument, type Obj } from '../src/nle/document/document';
import type { Cue } from '../src/nle/captions/captions';
import { captionMotion, cueWords, editorCaptionRasters, type OutputSize } from '../src/nle/export/export-captions';
import { NativeFrames } from '../src/nle/preview/native-frame';
import { PreviewCaptions } from '../src/nle/preview/preview-captions';
import { exportRequest, startExport } from '../src/nle/export/export';
import type { CaptionStyle, CuePainter } from '../src/nle/reels/reels-rasters';
import { seeded } from './nle-fixtures';
import { CAPTIONS, captionTrack, captioned } from './nle-caption-fixtures';

const CUES: Cue[] = [
  { id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello Vexlo' },
  { id: 'b', startUs: 5_000_000, endUs: 6_000_000, text: '  ' },
  { id: 'c', startUs: 6_000_000, endUs: 7_500_000, text: 'Good\nbye' },
];
const reader = (cues: Cue[] | null) => async (path: string) => (path === CAPTIONS ? cues : null);

// A painter that tells what it was asked: 10 px a character, 80 px a line,
// a line feed where a word opens a line.
const asked: { words: string; style: CaptionStyle; maxWidth: number }[] = [];
const painter: CuePainter = (words, style, maxWidth) => {
  const text = words.map((w, i) => (i === 0 ? '' : w.lineStart ? '\n' : ' ') + w.text).join('');
  asked.push({ words: text, style, maxWidth });
  const lines = text.split('\n');
  return { png: btoa(text), width: Math.max(...lines.map((l) => l.length)) * 10, height: 80 * lines.length };
};

const HD = { width: 1920, height: 1080 };
const summary = (rasters: Obj[] | null) => rasters?.map((r) => [atob(String(r.png)), r.startUs, r.endUs, r.ageStartUs, r.ageEndUs, r.speed, r.rect]);

describe('editor captions for the GPU compositor', () => {
  it('paints each shown cue where and when the document plays it', async () => {
    const rasters = await editorCaptionRasters(captioned(), HD, reader(CUES), painter);
    // Centred, its text's bottom 8 % above the frame's and its box's the
    // padding (12 px) below that; a blank cue is left out,
    // and a cue's line break starts the picture's second line.
    expect(summary(rasters)).toEqual([
      ['Hello Vexlo', 1_000_000, 3_000_000, 1_000_000, 3_000_000, 1, [905, 926, 110, 80]],
      ['Good\nbye', 6_000_000, 7_500_000, 6_000_000, 7_500_000, 1, [940, 846, 40, 160]],
    ]);
    expect(rasters![0]).toMatchObject({ pivot: [960, 966], animation: 'fade', clipId: captionTrack(captioned()).clips[0].id });
  });

  it('maps cues through cuts and speed, and keeps their own start and end for the motion', async () => {
    const cut = rippleDeleteRange(captioned(), 2_000_000, 4_000_000, seeded(6));
    expect(summary(await editorCaptionRasters(cut, HD, reader(CUES), painter))).toEqual([
      ['Hello Vexlo', 1_000_000, 2_000_000, 1_000_000, 3_000_000, 1, [905, 926, 110, 80]],
      ['Good\nbye', 4_000_000, 5_500_000, 4_000_000, 5_500_000, 1, [940, 846, 40, 160]],
    ]);
    const fast = clone(captioned());
    Object.assign(captionTrack(fast).clips[0], { timelineStartUs: 500_000, durationUs: 2_000_000, speed: 2 });
    // Source 1 s…3 s plays from 1 s to 2 s; the second cue lies past the clip.
    expect(summary(await editorCaptionRasters(fast, HD, reader(CUES), painter))).toEqual([
      ['Hello Vexlo', 1_000_000, 2_000_000, 1_000_000, 2_000_000, 2, [905, 926, 110, 80]],
    ]);
  });

  it('follows the clip style at the output size', async () => {
    asked.length = 0;
    const style = { fontSize: 60, textColor: '#ff0000', backgroundColor: '#102030', backgroundOpacity: 0.5, boxRadius: 30, bottomOffset: 0.2, maxWidth: 0.5, uppercase: true };
    const rasters = await editorCaptionRasters(captioned(style), { width: 1280, height: 720 }, reader(CUES.slice(0, 1)), painter);
    expect(summary(rasters)).toEqual([['HELLO VEXLO', 1_000_000, 3_000_000, 1_000_000, 3_000_000, 1, [585, 509, 110, 80]]]);
    expect(asked[0].maxWidth).toBe(640);
    // The box's alpha to the 1/255 the subtitle file writes (0x80 for half).
    expect(asked[0].style).toMatchObject({ fontSize: 40, color: '#ff0000', background: `rgba(16, 32, 48, ${127 / 255})`, radius: 20 });
    expect(asked[0].style).toMatchObject({ look: 'subtitle', fontFamily: 'Arial', weight: 700 });
    expect(asked[0].style.padding).toBeCloseTo(40 / 3, 9);
  });

  it('reads the lines of a cue as the caption layout does', () => {
    const cases: [string, string[]][] = [
      ['Hello Vexlo', ['Hello Vexlo']],
      ['One\ntwo three', ['One', 'two three']],
      ['Windows\r\nline', ['Windows', 'line']],
      ['a\n\n\nb', ['a', 'b']],
      [' \n  x  y \n', ['x y']],
      ['last line\n', ['last line']],
      ['\n\n', []],
    ];
    for (const [text, lines] of cases) {
      const shown = cueWords(text).reduce<string[][]>((out, w) => {
        if (w.lineStart || out.length === 0) out.push([]);
        out[out.length - 1].push(w.text);
        return out;
      }, []);
      expect([text, shown.map((l) => l.join(' '))]).toEqual([text, lines]);
    }
  });

  it('builds the motion of the style as the subtitle writer does', () => {
    const cases: [Obj, Obj][] = [
      [{}, { legacy: true, entry: 'fade', exit: 'fade', direction: 'up', distance: 28, durationUs: 180_000, exitUs: 120_000, easing: 'cubic', fade: true, fromScale: 0.82, stagger: false }],
      [{ animation: 'slide' }, { legacy: true, entry: 'slide', exit: 'fade', distance: 28 }],
      [{ animation: 'slide', wordStagger: 'none' }, { legacy: false, entry: 'slide', distance: 10 }],
      [{ animation: 'none' }, { entry: 'none', exit: 'none' }],
      [{ animation: 'pop', exitAnimation: 'bounce' }, { entry: 'pop', exit: 'fade' }],
      [{ animationDurationMs: 5000, exitDurationMs: 12.5 }, { durationUs: 3_000_000, exitUs: 13_000 }],
      [{ animationDurationMs: -3, animationScale: 0, animationDistance: 1000, animationOpacity: 'no' }, { durationUs: 0, fromScale: 0.1, distance: 400, fade: true }],
      [{ animationDurationMs: 'slow', animationEasing: 'back', animationDirection: 'left' }, { durationUs: 180_000, easing: 'back', direction: 'left' }],
    ];
    for (const [style, motion] of cases) expect([style, captionMotion(style)]).toEqual([style, expect.objectContaining(motion)]);
  });

  it('sends no pictures where the page cannot draw the captions as Compatible does', async () => {
    const hidden = captioned();
    captionTrack(hidden).visible = false;
    const cases: [string, NleDocument, Cue[] | null, number | null][] = [
      ['word styles', captioned({ wordStyles: '[{"color":"#ff0000"}]' }), CUES, 2],
      ['emphasis', captioned({ emphasisMode: 'longest' }), CUES, 2],
      ['word styles in the extended layout', captioned({ extendedStyle: true, wordStyles: '[{"color":"#ff0000"}]' }), CUES, 2],
      ['emphasis of an animated word in the extended layout', captioned({ wordAnimation: 'pop', emphasisMode: 'longest', extendedStyle: true }), CUES, 6],
      ['unreadable document', captioned(), null, null],
      ['hidden track', hidden, CUES, 0],
      ['hidden style', captioned({ visible: false }), CUES, 0],
      ['plain style', captioned({ wordAnimation: 'none', fontWeight: 700 }), CUES, 2],
      ['extended layout', captioned({ extendedStyle: true }), CUES, 2],
    ];
    for (const [name, doc, cues, count] of cases)
      expect([name, (await editorCaptionRasters(doc, HD, reader(cues), painter))?.length ?? null]).toEqual([name, count]);
    const wide: CuePainter = () => ({ png: '', width: 1921, height: 80 });
    expect(await editorCaptionRasters(captioned(), HD, reader(CUES), wide)).toBeNull();
    const random = seeded();
    const plain = blankDocument('Test', random, new Date(0));
    expect(await editorCaptionRasters(plain, HD, reader(CUES), painter)).toBeNull();
  });

  it('puts the pictures in the GPU request and leaves them out of the Compatible one', async () => {
    const REFUSED = 'VEXLO_FULL_GPU_UNAVAILABLE: Vaderaziz requires end-to-end GPU composition and encoding; this project is not eligible. D3D11: Vaderaziz supports at most 16 simultaneous caption layers Select Compatible to render the exact scene with the CPU compositor.';
    const doc = captioned();
    const rasters = (await editorCaptionRasters(doc, HD, reader(CUES), painter))!;
    const choice = { format: 'mp4' as const, quality: 'balanced' as const, height: 0, outputPath: '/out/a.mp4', route: 'auto' as const, hardware: true };
    expect(exportRequest(doc, choice, rasters)).toMatchObject({ pipeline: 'vaderaziz', captionRasters: rasters });
    const sent: Record<string, unknown>[] = [];
    const refusing = async (_command: string, args?: Record<string, unknown>) => {
      const request = args!.request as Record<string, unknown>;
      sent.push(request);
      if (request.pipeline === 'vaderaziz')
        throw { code: 'NLE_EXPORT', message: REFUSED, reasons: [{ code: 'captions', text: 'D3D11: Vaderaziz supports at most 16 simultaneous caption layers' }] };
      return { jobId: 'j', kind: 'export', phase: 'queued', completed: 0, total: 1, backend: 'libx264-software' };
    };
    const started = await startExport(refusing, doc, choice, rasters);
    expect(sent.map((r) => [r.pipeline, (r.captionRasters as unknown[] | null)?.length ?? null])).toEqual([['vaderaziz', 2], ['compatible', null]]);
    expect([started.refusal, started.refusalText]).toEqual(['captions', REFUSED]);
  });
});

describe('captions in the preview frame request', () => {
  const frameReply = () => {
    const body = new ArrayBuffer(20 + 4);
    new DataView(body).setUint32(0, 1, true);
    new DataView(body).setUint32(4, 1, true);
    return body;
  };
  const sentBodies = () => {
    const sent: Obj[] = [];
    const invokeRaw = async (_command: string, bytes: Uint8Array) => {
      sent.push(JSON.parse(new TextDecoder().decode(bytes)) as Obj);
      return frameReply();
    };
    return { sent, invokeRaw };
  };

  it('carries the pictures the export paints, at the preview size', async () => {
    const doc = captioned();
    const { sent, invokeRaw } = sentBodies();
    const captions = new PreviewCaptions(reader(CUES), painter);
    const frames = new NativeFrames(invokeRaw, () => '/p.vexlo', (d, width, height) => captions.json(d, { width, height }));
    expect('frame' in (await frames.frame(doc, 2_000_000, 960, 540))).toBe(true);
    expect((await frames.light(doc, 2_000_000, 960, 540))?.width).toBe(1);
    const half = await editorCaptionRasters(doc, { width: 960, height: 540 }, reader(CUES), painter);
    expect(sent.map((body) => body.captionRasters)).toEqual([half, half]);
    // The export's own placement at 960 × 540: centred, the text 8 % above
    // the foot and the box the padding (6 px) below it.
    expect(summary(sent[0].captionRasters as Obj[])).toEqual([
      ['Hello Vexlo', 1_000_000, 3_000_000, 1_000_000, 3_000_000, 1, [425, 423, 110, 80]],
      // Its line break gives two lines, the picture twice as high, its foot where one line's is.
      ['Good\nbye', 6_000_000, 7_500_000, 6_000_000, 7_500_000, 1, [460, 343, 40, 160]],
    ]);
    expect(sent[0]).toMatchObject({ document: doc, sequenceId: doc.activeSequenceId, timeUs: 2_000_000, width: 960, height: 540, projectPath: '/p.vexlo' });
    expect(sent[1]).toMatchObject({ light: true });
  });

  it('paints again only when the caption content or the size changes', async () => {
    asked.length = 0;
    const captions = new PreviewCaptions(reader(CUES), painter);
    const doc = captioned();
    const first = await captions.json(doc, { width: 960, height: 540 });
    expect(asked.length).toBe(2);
    // Another frame, and an edit that leaves the captions as they were.
    expect(await captions.json(doc, { width: 960, height: 540 })).toBe(first);
    expect(await captions.json({ ...clone(doc), revision: doc.revision + 1 }, { width: 960, height: 540 })).toBe(first);
    expect(asked.length).toBe(2);
    const steps: [string, NleDocument, OutputSize][] = [
      ['another size', doc, { width: 1280, height: 720 }],
      ['another style', captioned({ fontSize: 60 }), { width: 1280, height: 720 }],
      ['a cut', rippleDeleteRange(captioned({ fontSize: 60 }), 2_000_000, 4_000_000, seeded(6)), { width: 1280, height: 720 }],
    ];
    for (const [name, next, size] of steps) {
      const before = asked.length;
      await captions.json(next, size);
      expect([name, asked.length - before]).toEqual([name, 2]);
    }
    // Changed cues in a caption document of the same path.
    let cues = CUES;
    const changing = new PreviewCaptions(async () => cues, painter);
    await changing.json(doc, { width: 960, height: 540 });
    cues = [{ id: 'a', startUs: 1_000_000, endUs: 3_000_000, text: 'Hello again' }];
    expect(summary(JSON.parse((await changing.json(doc, { width: 960, height: 540 }))!))?.map((r) => r[0])).toEqual(['Hello again']);
  });

  it('sends no pictures without caption tracks or for captions the compositor cannot draw', async () => {
    const random = seeded();
    const plain = blankDocument('Test', random, new Date(0));
    const cases: [string, NleDocument, Cue[] | null][] = [
      ['no caption track', plain, CUES],
      ['unreadable document', captioned(), null],
    ];
    for (const [name, doc, cues] of cases) {
      const { sent, invokeRaw } = sentBodies();
      const captions = new PreviewCaptions(reader(cues), painter);
      await new NativeFrames(invokeRaw, () => '', (d, width, height) => captions.json(d, { width, height })).frame(doc, 0, 960, 540);
      expect([name, 'captionRasters' in sent[0]]).toEqual([name, false]);
    }
  });

  it('asks a refused frame again once its caption document could be read', async () => {
    let cues: Cue[] | null = null;
    const captions = new PreviewCaptions(async () => cues, painter);
    const sent: Obj[] = [];
    const frames = new NativeFrames(
      async (_command, bytes) => {
        const body = JSON.parse(new TextDecoder().decode(bytes)) as Obj;
        sent.push(body);
        if (!('captionRasters' in body)) throw 'D3D11 v1 track kind caption is not implemented';
        return frameReply();
      },
      () => '',
      (d, width, height) => captions.json(d, { width, height }),
    );
    const doc = captioned();
    expect(await frames.frame(doc, 0, 960, 540)).toEqual({ refused: 'D3D11 v1 track kind caption is not implemented' });
    expect(await frames.frame(doc, 0, 960, 540)).toEqual({ refused: 'D3D11 v1 track kind caption is not implemented' });
    expect(sent.length).toBe(1);
    cues = CUES;
    expect('frame' in (await frames.frame(doc, 0, 960, 540))).toBe(true);
    expect(sent.length).toBe(2);
  });
});
