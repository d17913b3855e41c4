// The preview's played light frames: a proxy's frame of a document the
// compositor draws shows no mark; a frame the program drew from the nearest
// document it draws (for one it refuses) shows the light frame's mark; each
// is painted once and counted once; and a source found gone is drawn as the
// offline picture, never from what the page holds of the file.
import { describe, expect, it, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import { FramesAhead } from '../src/nle/preview/frames-ahead';
import { PlaybackFrames } from '../src/nle/preview/preview-frames';
import { markText } from '../src/nle/preview/preview-marks';
import type { NativeFrame } from '../src/nle/preview/native-frame';
import type { NleDocument } from '../src/nle/document/document';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';

const doc = {
  id: 'p1',
  revision: 4,
  activeSequenceId: 's1',
  sequences: { s1: { frameRate: { numerator: 30, denominator: 1 }, trackIds: ['v1'] } },
  tracks: { v1: { id: 'v1', clips: [{ id: 'c1', timelineStartUs: 0, durationUs: 2_000_000 }] } },
} as unknown as NleDocument;

const frameAt = (timeUs: number, nearest: boolean): NativeFrame => ({
  width: 2,
  height: 1,
  timeUs,
  rgba: new Uint8ClampedArray(8),
  ...(nearest ? { nearest: true } : {}),
});

// The workspace as the preview's methods see it, with the program's light
// frames given by `light`.
function host(light: (timeUs: number) => Promise<NativeFrame | null>) {
  const h = {
    playLight: true,
    rate: 1,
    shownFrame: 'exact',
    playedShown: '',
    simplifiedReason: '',
    simplifiedLogged: '',
    language: 'en',
    simplifiedMark: { hidden: true, textContent: '' as string | null },
    lightAhead: new FramesAhead<NativeFrame>(3),
    playedFrames: new PlaybackFrames(),
    native: { light: vi.fn((_d: NleDocument, timeUs: number) => light(timeUs)) },
    drawn: [] as number[],
    drawNative(frame: NativeFrame) {
      h.drawn.push(frame.timeUs);
    },
    markSimplified: preview.markSimplified,
    markPlayedLight: preview.markPlayedLight,
    placeMark: () => undefined,
    videoFrameOf: vi.fn(async () => null),
  };
  return h;
}

const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;
const late = markText('late', 'en');

describe('played light frames', () => {
  it('shows a proxy frame of a document the compositor draws without the mark', async () => {
    const h = host(async (t) => frameAt(t, false));
    h.simplifiedMark.hidden = false;
    expect(await preview.paintPlayingLight.call(asHost(h), doc, 0, 2, 1)).toBe('light');
    expect(h.drawn).toEqual([0]);
    expect(h.simplifiedMark.hidden).toBe(true);
    expect(h.shownFrame).toBe('light');
  });

  it("marks a frame drawn from the nearest document as the light one, with the late frame's sentence", async () => {
    const warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const h = host(async (t) => frameAt(t, true));
    expect(await preview.paintPlayingLight.call(asHost(h), doc, 33_333, 2, 1)).toBe('light');
    expect(h.drawn).toEqual([33_333]);
    expect(h.simplifiedMark.hidden).toBe(false);
    expect(h.simplifiedMark.textContent).toBe(late);
    // The agent reads the light frame (not the page's own drawing).
    expect(h.shownFrame).toBe('light');
    // A proxy frame of the next document state shows no mark again.
    h.native.light.mockImplementation(async (_d, t) => frameAt(t, false));
    expect(await preview.paintPlayingLight.call(asHost(h), { ...doc, revision: 5 }, 66_666, 2, 1)).toBe('light');
    expect(h.simplifiedMark.hidden).toBe(true);
    warn.mockRestore();
  });

  it('paints each played frame once however many display frames it stays, and asks the following ones ahead', async () => {
    const h = host(async (t) => frameAt(t, true));
    for (const at of [0, 0, 33_333, 33_333, 66_666]) await preview.paintPlayingLight.call(asHost(h), doc, at, 2, 1);
    expect(h.drawn).toEqual([0, 33_333, 66_666]);
    // The first ask and the frames after it, in order, each once, at the
    // page's frame times.
    const asked = h.native.light.mock.calls.map((c) => c[1]);
    expect(asked.slice(0, 4)).toEqual([0, 33_333, 66_666, 100_000]);
    expect(new Set(asked).size).toBe(asked.length);
  });

  it('leaves playing from light frames when the program draws none, until playing starts again', async () => {
    const h = host(async () => null);
    expect(await preview.paintPlayingLight.call(asHost(h), doc, 0, 2, 1)).toBeNull();
    expect(h.playLight).toBe(false);
    expect(h.drawn).toEqual([]);
    expect(await preview.paintPlayingLight.call(asHost(h), doc, 33_334, 2, 1)).toBeNull();
    expect(h.native.light.mock.calls.length).toBeLessThanOrEqual(4);
  });
});

describe('the simplified drawing of a source that is gone', () => {
  const layer = { assetId: 'a1', trackKind: 'video' } as never;
  it('draws the offline picture, not a picture the page holds of the file', async () => {
    const h = host(async () => null);
    h.simplifiedReason = 'NLE_PREVIEW_SOURCE_MISSING';
    expect(await preview.simplifiedVideo.call(asHost(h), { kind: 'video' }, layer, 0, 1)).toBeNull();
    expect(h.videoFrameOf).not.toHaveBeenCalled();
  });

  it.each([[''], ['D3D11 v1 does not implement transitions']])('asks the video of a frame simplified for %j', async (reason) => {
    const h = host(async () => null);
    h.simplifiedReason = reason;
    await preview.simplifiedVideo.call(asHost(h), { kind: 'video' }, layer, 0, 1);
    expect(h.videoFrameOf).toHaveBeenCalledTimes(1);
  });
});
