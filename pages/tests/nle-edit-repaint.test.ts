// An edit with the playhead still (a clip put in from the media list, a
// text or template placed, an undo or redo) is a new document state: the
// paused preview asks the program for that state's exact frame and shows
// it, the drawing mark over the older picture until it comes, however many
// times the editor paints meanwhile (the placed clip revealed, its
// thumbnail and waveform arriving).
import { describe, expect, it, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import type { NativeAnswer, NativeFrame } from '../src/nle/preview/native-frame';
import type { NleDocument } from '../src/nle/document/document';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';
import { markOf, previewHost, fakePreviewTime } from './preview-host';

const AT = 3_000_000;

const state = (revision: number) =>
  ({
    id: 'p1',
    revision,
    activeSequenceId: 's1',
    sequences: { s1: { id: 's1', width: 1920, height: 1080, frameRate: { numerator: 30, denominator: 1 }, trackIds: [] } },
  }) as unknown as NleDocument;

// The program's frames: each ask answered when the test says, its picture
// naming the revision it was drawn for (light ones with 100 added).
function program() {
  const asks: { revision: number; answer: () => void }[] = [];
  const picture = (revision: number): NativeFrame => ({ width: 2, height: 1, timeUs: revision, rgba: new Uint8ClampedArray(8) });
  return {
    asks,
    light: vi.fn(async (doc: NleDocument) => picture(100 + doc.revision)),
    frame: vi.fn(
      (doc: NleDocument) =>
        new Promise<NativeAnswer>((resolve) => asks.push({ revision: doc.revision, answer: () => resolve({ frame: picture(doc.revision) }) })),
    ),
    keepsUp: () => true,
    forget: () => undefined,
  };
}

function host() {
  // The exact frame of revision 1 at the playhead is on screen.
  const h = { ...previewHost(program(), { exactShown: `p1@1:s1:2x1@${AT}`, exactWanted: `p1@1:s1:2x1@${AT}` }), painter: { pending: false } };
  h.pictureBox = () => ({ left: 0, top: 0, width: 640, height: 360 });
  return h;
}
const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;

describe('an edit with the playhead still', () => {
  let now = 10_000;
  fakePreviewTime(() => now);

  // Paints of the same new state after the edit's own (0 for none), each
  // 100 ms after the one before, while its exact frame is drawn.
  const cases: [string, number][] = [
    ['painted once', 0],
    ['painted again as the placed clip is revealed', 1],
    ['painted again and again as thumbnails and waveforms arrive', 6],
  ];
  for (const [what, repaints] of cases) {
    it(`asks the new state's exact frame once and shows it: ${what}`, async () => {
      const h = host();
      const edited = state(2);
      expect(await preview.paintExact.call(asHost(h), edited, AT, 1)).toBe('light');
      for (let i = 0; i < repaints; i++) {
        now += 100;
        await vi.advanceTimersByTimeAsync(100);
        await preview.paintExact.call(asHost(h), edited, AT, 1);
      }
      // The proxies' stand-in of the new state, marked as drawing.
      expect([h.drawn.at(-1), markOf(h)]).toEqual([102, 'Drawing the frame…']);
      expect(h.native.asks.map((a) => a.revision)).toEqual([2]);
      h.native.asks[0].answer();
      await vi.advanceTimersByTimeAsync(0);
      expect([h.drawn.at(-1), h.shownFrame, markOf(h)]).toEqual([2, 'exact', null]);
      now += 1000;
      await vi.advanceTimersByTimeAsync(1000);
      // Nothing asked again behind the frame already shown.
      expect(h.native.asks.map((a) => a.revision)).toEqual([2]);
      expect(preview.previewFrame.call(asHost(h))).toBe('exact');
    });
  }

  it('shows only the newest state when a second edit follows before the first one\'s frame', async () => {
    const h = host();
    await preview.paintExact.call(asHost(h), state(2), AT, 1);
    now += 300;
    await preview.paintExact.call(asHost(h), state(3), AT, 1);
    h.native.asks[0].answer();
    now += 200;
    await vi.advanceTimersByTimeAsync(200);
    // Revision 2's frame is not the document any more: the mark stays over
    // revision 3's stand-in while its own exact frame is drawn.
    expect([h.drawn.at(-1), markOf(h)]).toEqual([103, 'Drawing the frame…']);
    expect(h.native.asks.map((a) => a.revision)).toEqual([2, 3]);
    h.native.asks[1].answer();
    await vi.advanceTimersByTimeAsync(0);
    expect([h.drawn.at(-1), h.shownFrame, markOf(h)]).toEqual([3, 'exact', null]);
  });

  it('keeps the exact frame that came while a later paint drew its stand-in', async () => {
    const h = host();
    await preview.paintExact.call(asHost(h), state(2), AT, 1);
    let standIn: (f: NativeFrame) => void = () => undefined;
    h.native.light.mockImplementationOnce(() => new Promise<NativeFrame>((r) => (standIn = r)));
    now += 100;
    const again = preview.paintExact.call(asHost(h), state(2), AT, 1);
    h.native.asks[0].answer();
    await vi.advanceTimersByTimeAsync(0);
    standIn({ width: 2, height: 1, timeUs: 102, rgba: new Uint8ClampedArray(8) });
    await again;
    await vi.advanceTimersByTimeAsync(1000);
    expect([h.drawn.at(-1), h.shownFrame, markOf(h), h.native.asks.length]).toEqual([2, 'exact', null, 1]);
  });
});
