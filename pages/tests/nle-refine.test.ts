// The exact frame after a paused frame from the proxies: a jump from a
// playhead at rest asks it at once; while the playhead moves (scrubbing)
// it is asked only once the playhead rests, so that the exact frames never
// slow the scrubbing frames down; and the last frame wanted is the one
// shown.
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import type { NativeAnswer } from '../src/nle/preview/native-frame';
import type { NleDocument } from '../src/nle/document/document';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';

const doc = { id: 'p1', revision: 1, activeSequenceId: 's1' } as unknown as NleDocument;

function host() {
  const h = {
    refineWanted: null as unknown,
    restTimer: 0,
    lastRefineAt: -Infinity,
    paintTicket: 1,
    shownFrame: 'light',
    exactShown: '',
    drawn: [] as number[],
    native: {
      frame: vi.fn(async (_d: NleDocument, at: number): Promise<NativeAnswer> => ({
        frame: { width: 2, height: 1, timeUs: at, rgba: new Uint8ClampedArray(8) },
      })),
    },
    isPlaying: () => false,
    drawNative(frame: { timeUs: number }) {
      h.drawn.push(frame.timeUs);
    },
    markSimplified: vi.fn(),
    showExact: vi.fn(),
    refineLatest: preview.refineLatest,
  };
  return h;
}

const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;
const want = (at: number, ticket = 1, of: NleDocument = doc) => ({ doc: of, at, width: 2, height: 1, ticket });

describe('the exact frame after a proxy frame', () => {
  let now = 10_000;
  beforeEach(() => {
    vi.useFakeTimers();
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    // The page's timers are the window's.
    vi.stubGlobal('window', {
      setTimeout: (run: () => void, ms: number) => setTimeout(run, ms),
      clearTimeout: (id: number) => clearTimeout(id),
    });
  });
  afterEach(() => {
    vi.unstubAllGlobals();
    vi.useRealTimers();
    vi.restoreAllMocks();
  });

  it('is asked at once for a jump from a playhead at rest, and shown', async () => {
    const h = host();
    preview.refine.call(asHost(h), want(500_000));
    expect(h.native.frame).toHaveBeenCalledTimes(1);
    await vi.advanceTimersByTimeAsync(0);
    expect(h.drawn).toEqual([500_000]);
    expect(h.shownFrame).toBe('exact');
  });

  it('waits for the playhead to rest while it moves, and shows the last frame wanted', async () => {
    const h = host();
    preview.refine.call(asHost(h), want(0));
    // Scrubbing frames every 40 ms: none of them is asked while it moves.
    for (const at of [33_333, 66_666, 100_000]) {
      now += 40;
      preview.refine.call(asHost(h), want(at));
    }
    await vi.advanceTimersByTimeAsync(150);
    expect(h.native.frame.mock.calls.map((c) => c[1])).toEqual([0]);
    now += 100;
    await vi.advanceTimersByTimeAsync(100);
    expect(h.native.frame.mock.calls.map((c) => c[1])).toEqual([0, 100_000]);
    expect(h.drawn.at(-1)).toBe(100_000);
    expect(h.shownFrame).toBe('exact');
  });

  // A person's second click on the ruler, or an edit, soon after a jump:
  // its own exact frame is asked at once, the one before it is left to the
  // program to give up, and its answer, should it come, is never shown.
  const soonAfter = [
    { name: 'a second press on the ruler 120 ms after the first', jump: true, next: doc },
    { name: 'an edit 120 ms after a jump', jump: false, next: { ...doc, revision: 2 } as NleDocument },
  ];
  for (const c of soonAfter)
    it(`asks ${c.name} at once, and shows only its frame`, async () => {
      const h = host() as ReturnType<typeof host> & { jumpedAt?: number };
      // The first answer comes only after the second was asked.
      let answerFirst: (a: NativeAnswer) => void = () => undefined;
      h.native.frame.mockImplementationOnce(() => new Promise<NativeAnswer>((resolve) => (answerFirst = resolve)));
      h.jumpedAt = now;
      now += 2;
      preview.refine.call(asHost(h), want(4_000_000, 1));
      now += 120;
      if (c.jump) h.jumpedAt = now;
      now += 2;
      h.paintTicket = 2;
      preview.refine.call(asHost(h), want(8_400_000, 2, c.next));
      expect(h.native.frame.mock.calls.map((call) => call[1])).toEqual([4_000_000, 8_400_000]);
      await vi.advanceTimersByTimeAsync(0);
      answerFirst({ frame: { width: 2, height: 1, timeUs: 4_000_000, rgba: new Uint8ClampedArray(8) } });
      await vi.advanceTimersByTimeAsync(300);
      expect(h.drawn).toEqual([8_400_000]);
      expect(h.native.frame).toHaveBeenCalledTimes(2);
    });
});
