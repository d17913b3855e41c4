// An older picture is never shown as the current one: after a jump or an
// edit while paused, the picture on screen (a stand-in from the proxies, or
// the frame before) carries the drawing mark until the new state's exact
// frame replaces it, and the exact frame takes every mark away, the
// simplified one of a played frame too. The mark stands inside the picture.
import { describe, expect, it, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import * as stage from '../src/nle/preview/preview-stage';
import type { NativeAnswer, NativeFrame } from '../src/nle/preview/native-frame';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';
import { markOf, previewHost, fakePreviewTime, emptyDocument } from './preview-host';
import { SKIPPED } from '../src/nle/preview/frames-ahead';

const doc = emptyDocument;

const picture = (timeUs: number): NativeFrame => ({ width: 2, height: 1, timeUs, rgba: new Uint8ClampedArray(8) });

// A frame the test answers when it likes.
function pending() {
  let answer: (a: NativeAnswer) => void = () => undefined;
  const promise = new Promise<NativeAnswer>((r) => (answer = r));
  return { promise, answer };
}

function host(light: NativeFrame | null, exact: Promise<NativeAnswer>) {
  const native = {
    light: vi.fn(async () => light),
    frame: vi.fn(() => exact),
    keepsUp: () => true,
    forget: () => undefined,
  };
  return previewHost(native, { exactShown: 'older', exactWanted: '' });
}
const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;

describe('the drawing mark', () => {
  fakePreviewTime();

  it('stands over the proxies\' stand-in until the exact frame replaces it', async () => {
    const exact = pending();
    const h = host(picture(1), exact.promise);
    expect(await preview.paintExact.call(asHost(h), doc, 3_000_000, 1)).toBe('light');
    expect([h.drawn, h.shownFrame, markOf(h)]).toEqual([[1], 'light', 'Drawing the frame…']);
    exact.answer({ frame: picture(2) });
    await vi.runAllTimersAsync();
    expect([h.drawn, h.shownFrame, markOf(h)]).toEqual([[1, 2], 'exact', null]);
  });

  it('stands over the frame before a jump while its exact frame is drawn', async () => {
    const exact = pending();
    const h = host(null, exact.promise);
    const painted = preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    // The older picture is still on screen, and says so.
    expect([h.drawn, markOf(h)]).toEqual([[], 'Drawing the frame…']);
    exact.answer({ frame: picture(2) });
    await vi.advanceTimersByTimeAsync(30);
    expect(await painted).toBe('exact');
    expect([h.drawn, h.shownFrame, markOf(h)]).toEqual([[2], 'exact', null]);
  });

  it('stands over the frame before an edit while its stand-in is still asked for', async () => {
    const exact = pending();
    const h = host(null, exact.promise);
    let lightAnswer: (f: NativeFrame | null) => void = () => undefined;
    h.native.light = vi.fn(() => new Promise<NativeFrame | null>((r) => (lightAnswer = r)));
    const painted = preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    // The proxies have not answered yet: the picture of the state before
    // the undo is on screen, and it must not pass for the current one.
    expect([h.drawn, markOf(h)]).toEqual([[], 'Drawing the frame…']);
    lightAnswer(picture(1));
    await vi.advanceTimersByTimeAsync(0);
    expect(await painted).toBe('light');
    expect([h.drawn, markOf(h)]).toEqual([[1], 'Drawing the frame…']);
  });

  it('gives way to the simplified mark when the program cannot draw the frame', async () => {
    const h = host(null, Promise.resolve({ refused: 'NLE_PREVIEW_SOURCE_MISSING' }));
    const painted = preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(30);
    expect(await painted).toBeNull();
    expect(markOf(h)).toBe("A clip's file is missing: put it back or relink it.");
  });

  it('leaves with the simplified mark of played frames once a pause brings the exact frame', async () => {
    const h = host(null, Promise.resolve({ frame: picture(2) }));
    preview.markSimplified.call(asHost(h), '');
    expect(markOf(h)).toBe('Simplified preview: the exact frame was not drawn in time and appears when playback pauses.');
    preview.refine.call(asHost(h), { doc, at: 3_000_000, width: 2, height: 1, ticket: 0 });
    await vi.runAllTimersAsync();
    expect([h.drawn, h.shownFrame, markOf(h)]).toEqual([[2], 'exact', null]);
  });

  it('stands inside the picture, never wider than it', () => {
    const h = host(null, Promise.resolve({ frame: picture(2) }));
    stage.markDrawing.call(asHost(h));
    expect(h.simplifiedMark.style).toEqual({ left: '108px', top: '58px', maxWidth: '624px' });
  });
});

describe('the picture fitted into its stage', () => {
  it('is whole and centred', () => {
    const cases: [{ left: number; top: number; width: number; height: number }, number, number, number[]][] = [
      // the box, the picture's pixels, where it stands (left, top, width, height)
      [{ left: 12, top: 12, width: 1800, height: 600 }, 1920, 1080, [12 + (1800 - 1066.6666666666667) / 2, 12, 1066.6666666666667, 600]],
      [{ left: 0, top: 0, width: 788, height: 900 }, 1920, 1080, [0, (900 - 443.25) / 2, 788, 443.25]],
      [{ left: 0, top: 0, width: 400, height: 225 }, 1920, 1080, [0, 0, 400, 225]],
    ];
    for (const [box, w, h, want] of cases) {
      const got = stage.containedBox(box, w, h);
      expect([got.left, got.top, got.width, got.height].map((v) => Math.round(v * 1000) / 1000)).toEqual(want.map((v) => Math.round(v * 1000) / 1000));
    }
  });
});

describe('the played frames counted', () => {
  it('count a frame as exact when the window shows it unmarked', async () => {
    const { PlaybackFrames } = await import('../src/nle/preview/preview-frames');
    const cases: ['exact' | 'light', boolean, { due: number; painted: number; exact: number }][] = [
      // what was painted, whether a mark stood over it, the counts
      ['exact', false, { due: 1, painted: 1, exact: 1 }],
      ['light', false, { due: 1, painted: 1, exact: 1 }],
      ['light', true, { due: 1, painted: 1, exact: 0 }],
    ];
    for (const [shown, marked, counts] of cases) {
      const played = new PlaybackFrames();
      played.start(90);
      const h = {
        session: { doc },
        playheadUs: 3_000_000,
        rate: 1,
        renderClock: () => undefined,
        isPlaying: () => true,
        simplifiedMark: { hidden: !marked },
        playedFrames: played,
        paintExact: async () => shown,
      };
      await preview.paint.call(h as unknown as WorkspaceHost);
      expect([shown, marked, played.counts()]).toEqual([shown, marked, counts]);
    }
  });

  it("count the page's own drawing as exact only where it shows no mark", async () => {
    const { PlaybackFrames } = await import('../src/nle/preview/preview-frames');
    const video = { assetId: 'a1', trackId: 'v1', clipId: 'c1', trackKind: 'video', matrix: [1, 0, 0, 0, 1, 0], opacity: 1, sourceTimeUs: 0 };
    const withClip = {
      ...doc,
      assets: { a1: { id: 'a1', kind: 'video', name: 'a.mp4', width: 1920, height: 1080 } },
      tracks: { v1: { id: 'v1', kind: 'video', clips: [{ id: 'c1', assetId: 'a1', effects: [] }] } },
    };
    const cases: [string, unknown[], { due: number; painted: number; exact: number }][] = [
      // what the frame holds, its layers, the counts
      ["a gap: the sequence's colour alone, as the export draws it", [], { due: 1, painted: 1, exact: 1 }],
      ['a clip the page draws simplified', [video], { due: 1, painted: 1, exact: 0 }],
    ];
    for (const [name, layers, counts] of cases) {
      const played = new PlaybackFrames();
      played.start(90);
      const mark = { hidden: false, textContent: '', style: {} };
      const h = {
        ...previewHost({}, { exactShown: '', exactWanted: '' }),
        session: { doc: withClip },
        playheadUs: 3_000_000,
        rate: 1,
        renderClock: () => undefined,
        isPlaying: () => true,
        simplifiedMark: mark,
        playedFrames: played,
        paintExact: async () => null,
        earlyStills: { ask: () => undefined, clear: () => undefined },
        likelyStillUrls: () => [],
        frames: { frame: async () => ({ layers, background: '#000000' }) },
        simplifiedVideo: async () => null,
        imageOf: () => null,
        releaseExactLayout: () => undefined,
        canvas: { width: 0, height: 0, getContext: () => new Proxy({}, { get: () => () => undefined }) },
        fps: () => 30,
      };
      vi.spyOn(console, 'warn').mockImplementation(() => undefined);
      await preview.paint.call(h as unknown as WorkspaceHost);
      expect([name, mark.hidden, played.counts()]).toEqual([name, layers.length === 0, counts]);
    }
  });
});

describe('a paused exact frame of an older state', () => {
  fakePreviewTime();

  it('is not waited for once a newer jump wants painting: the newer state is painted next', async () => {
    const exact = pending();
    const h = { ...host(null, exact.promise), painter: { pending: false } };
    let settled: unknown = 'waiting';
    void preview.paintExact.call(h as unknown as WorkspaceHost, doc, 3_000_000, 1).then((r) => (settled = r));
    await vi.advanceTimersByTimeAsync(100);
    expect([settled, markOf(h)]).toEqual(['waiting', 'Drawing the frame…']);
    // A ruler click elsewhere: the paint of the older state gives way.
    h.painter.pending = true;
    await vi.advanceTimersByTimeAsync(30);
    expect(settled).toBe(SKIPPED);
    // Nothing of the older state was drawn over the screen, which stays marked.
    expect([h.drawn, markOf(h)]).toEqual([[], 'Drawing the frame…']);
  });
});

describe('a paused exact frame asked again', () => {
  fakePreviewTime();

  it('waits on the ask already made for the same state, and the program draws it once', async () => {
    const exact = pending();
    const h = { ...host(null, exact.promise), painter: { pending: false } };
    const first = preview.paintExact.call(h as unknown as WorkspaceHost, doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(30);
    h.painter.pending = true;
    await vi.advanceTimersByTimeAsync(30);
    expect(await first).toBe(SKIPPED);
    // The next paint is of the same state (nothing changed meanwhile).
    h.painter.pending = false;
    const again = preview.paintExact.call(h as unknown as WorkspaceHost, doc, 3_000_000, 1);
    exact.answer({ frame: picture(2) });
    await vi.advanceTimersByTimeAsync(30);
    expect(await again).toBe('exact');
    expect([h.native.frame.mock.calls.length, h.drawn, markOf(h)]).toEqual([1, [2], null]);
  });
});
