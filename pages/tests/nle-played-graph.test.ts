// Playing a document the compositor refuses: once a light frame says it was
// drawn from the nearest document, each next frame is asked of the export's
// graph first and shown, unmarked and counted exact, where the program drew
// it in time; a frame it answers late is the nearest document's light frame
// with its mark, counted as simplified; each frame's exact picture is asked
// once; a document the compositor draws never asks it.
import { describe, expect, it, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import * as stage from '../src/nle/preview/preview-stage';
import { FramesAhead } from '../src/nle/preview/frames-ahead';
import { PlaybackFrames } from '../src/nle/preview/preview-frames';
import type { NativeAnswer, NativeFrame } from '../src/nle/preview/native-frame';
import type { NleDocument } from '../src/nle/document/document';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';

const doc = {
  id: 'p1',
  revision: 4,
  activeSequenceId: 's1',
  sequences: { s1: { width: 2, height: 1, frameRate: { numerator: 30, denominator: 1 }, trackIds: ['v1'] } },
  tracks: { v1: { id: 'v1', clips: [{ id: 'c1', timelineStartUs: 0, durationUs: 2_000_000 }] } },
} as unknown as NleDocument;

const frameUs = (n: number) => Math.ceil((n * 1_000_000) / 30);
const picture = (timeUs: number, nearest: boolean): NativeFrame => ({
  width: 2,
  height: 1,
  timeUs,
  rgba: new Uint8ClampedArray(8),
  ...(nearest ? { nearest: true } : {}),
});

// The workspace playing, its light frames `nearest` or not, the graph's
// exact frames drawn in time for the frames in `drawn`.
function host(nearest: boolean, drawn: Set<number>) {
  const h = {
    playLight: true,
    rate: 1,
    shownFrame: 'exact',
    exactShown: '',
    exactWanted: '',
    playedShown: '',
    paintTicket: 0,
    simplifiedPaints: 0,
    simplifiedReason: '',
    simplifiedLogged: '',
    language: 'en',
    playheadUs: 0,
    session: { doc },
    simplifiedMark: { hidden: true, textContent: '' as string | null, style: {} },
    lightAhead: new FramesAhead<NativeFrame>(3),
    playedFrames: new PlaybackFrames(),
    native: {
      light: vi.fn(async (_d: NleDocument, timeUs: number) => picture(timeUs, nearest)),
      frame: vi.fn(async (_d: NleDocument, timeUs: number): Promise<NativeAnswer> =>
        drawn.has(Math.round((timeUs * 30) / 1_000_000)) ? { frame: picture(timeUs, false) } : { refused: '' }),
      keepsUp: () => true,
      forget: () => undefined,
    },
    shown: [] as string[],
    drawNative(frame: NativeFrame) {
      h.shown.push(`${Math.round((frame.timeUs * 30) / 1_000_000)}${frame.nearest ? ' nearest' : ''}`);
    },
    isPlaying: () => true,
    fps: () => 30,
    exactSize: () => [2, 1] as [number, number],
    renderClock: () => undefined,
    pictureBox: () => null,
    placeMark: stage.placeMark,
    showExact: stage.showExact,
    markSimplified: preview.markSimplified,
    markPlayedLight: preview.markPlayedLight,
    paintPlayingLight: preview.paintPlayingLight,
    paintExact: preview.paintExact,
  };
  return h;
}

const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;

// Plays frames 0 to 5, each painted twice (two display frames), and says
// what the window showed of each, with or without the mark.
async function play(h: ReturnType<typeof host>) {
  const seen: string[] = [];
  h.playedFrames.start(0);
  for (let n = 0; n < 6; n++) {
    h.playheadUs = frameUs(n);
    h.playedFrames.pass(n);
    for (let paint = 0; paint < 2; paint++) await preview.paint.call(asHost(h));
    seen.push(`${h.shown.at(-1)}${h.simplifiedMark.hidden ? '' : ' marked'}`);
  }
  return seen;
}

describe('played frames of a document the compositor refuses', () => {
  it('are the graph\'s where it drew them in time, and the nearest document\'s, marked, where not', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
    const h = host(true, new Set([2, 3, 5]));
    expect(await play(h)).toEqual(['0 nearest marked', '1 nearest marked', '2', '3', '4 nearest marked', '5']);
    // The counts say what the window showed.
    expect(h.playedFrames.counts()).toEqual({ due: 6, painted: 6, exact: 3 });
    // Each frame's exact picture asked once, from the paint after the light
    // frame said the document is refused (the first frame's second).
    expect(h.native.frame.mock.calls.map((c) => Math.round((c[1] * 30) / 1_000_000))).toEqual([0, 1, 2, 3, 4, 5]);
  });

  it('are never asked of the graph for a document the compositor draws', async () => {
    const h = host(false, new Set([0, 1, 2, 3, 4, 5]));
    expect(await play(h)).toEqual(['0', '1', '2', '3', '4', '5']);
    expect(h.native.frame).not.toHaveBeenCalled();
    expect(h.playedFrames.counts()).toEqual({ due: 6, painted: 6, exact: 6 });
  });
});
