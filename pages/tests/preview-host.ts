// The paused preview's host as the preview tests drive it: the parts of the
// workspace the paint and its marks read and write, with the real mark and
// refine methods, the frames drawn recorded by their times.
import { afterEach, beforeEach, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import * as stage from '../src/nle/preview/preview-stage';
import type { NativeFrame } from '../src/nle/preview/native-frame';
import type { NleDocument } from '../src/nle/document/document';

export function previewHost<N>(native: N, shown: { exactShown: string; exactWanted: string }) {
  const h = {
    language: 'en',
    rate: 0,
    paintTicket: 0,
    shownFrame: 'exact',
    ...shown,
    refineWanted: null as unknown,
    restTimer: 0,
    lastRefineAt: -Infinity,
    simplifiedPaints: 0,
    simplifiedReason: '',
    simplifiedLogged: '',
    drawn: [] as number[],
    simplifiedMark: { hidden: true, textContent: '', style: {} as Record<string, string> },
    native,
    isPlaying: () => false,
    fps: () => 30,
    exactSize: () => [2, 1] as [number, number],
    drawNative(frame: NativeFrame) {
      h.drawn.push(frame.timeUs);
    },
    pictureBox: () => ({ left: 100, top: 50, width: 640, height: 360 }),
    placeMark: stage.placeMark,
    markDrawing: stage.markDrawing,
    showExact: stage.showExact,
    markSimplified: preview.markSimplified,
    refine: preview.refine,
    refineLatest: preview.refineLatest,
  };
  return h;
}

export const markOf = (h: { simplifiedMark: { hidden: boolean; textContent: string } }) =>
  h.simplifiedMark.hidden ? null : h.simplifiedMark.textContent;

// The page's timers as the fake clock runs them.
export function stubWindowTimers(): void {
  vi.stubGlobal('window', {
    setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
    clearTimeout: (id: number) => clearTimeout(id),
    setInterval: (run: () => void, ms: number) => setInterval(run, ms),
    clearInterval: (id: number) => clearInterval(id),
  });
}

// Each case of the calling describe block on the fake clock, with the
// page's timers and a quiet console; `now`, when given, is what
// performance.now reads.
export function fakePreviewTime(now?: () => number): void {
  beforeEach(() => {
    vi.useFakeTimers();
    if (now) vi.spyOn(performance, 'now').mockImplementation(now);
    stubWindowTimers();
    vi.spyOn(console, 'warn').mockImplementation(() => undefined);
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });
}

// A document of one empty 1080p sequence at 30 frames a second, revision 1.
export const emptyDocument = {
  id: 'p1',
  revision: 1,
  activeSequenceId: 's1',
  sequences: { s1: { id: 's1', width: 1920, height: 1080, frameRate: { numerator: 30, denominator: 1 }, trackIds: [] } },
} as unknown as NleDocument;
