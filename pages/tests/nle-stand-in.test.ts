// A paused jump or edit of a document the program's compositor refuses (a
// cross-dissolve, a retimed clip): the program answers the proxies' ask at
// once with the nearest document's frame, flagged so, and draws the exact
// frame by the export's graph, which takes longer. The page shows the
// stand-in under the drawing mark, never as the current picture, asks the
// exact frame alongside it rather than after it, and lets the exact frame
// replace it; a jump while the frame before is still drawn asks its own at
// once, and the older one's frame, come later, is never shown. A stand-in
// the program holds back holds back no later paint, and never comes over
// the exact frame when it does come.
import { describe, expect, it, vi } from 'vitest';
import * as preview from '../src/nle/workspace/workspace-preview';
import { NativeFrames } from '../src/nle/preview/native-frame';
import { PaintGate } from '../src/nle/preview/paint-gate';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';
import { markOf, previewHost, fakePreviewTime, emptyDocument } from './preview-host';

const doc = emptyDocument;

const NEAREST = 1;

// The program's reply: the head (width, height, time, flags) and 2 × 1 pixels.
function reply(timeUs: number, flags: number): ArrayBuffer {
  const body = new ArrayBuffer(20 + 8);
  const head = new DataView(body);
  head.setUint32(0, 2, true);
  head.setUint32(4, 1, true);
  head.setBigUint64(8, BigInt(timeUs), true);
  head.setUint32(16, flags, true);
  return body;
}

// The program's preview command: each ask held until the test answers it.
function program() {
  const asks: { light: boolean; timeUs: number; answer: (body: ArrayBuffer) => void; refuse: (code: string) => void }[] = [];
  const invokeRaw = vi.fn((_command: string, bytes: Uint8Array) => {
    const ask = JSON.parse(new TextDecoder().decode(bytes)) as { light?: boolean; timeUs: number };
    return new Promise<unknown>((resolve, reject) =>
      asks.push({ light: ask.light === true, timeUs: ask.timeUs, answer: resolve, refuse: (code) => reject(new Error(code)) }),
    );
  });
  return { asks, native: new NativeFrames(invokeRaw) };
}

function host() {
  const p = program();
  const h = { ...previewHost(p.native, { exactShown: 'older', exactWanted: '' }), painter: { pending: false }, asks: p.asks };
  return h;
}
const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;
const sent = (h: ReturnType<typeof host>) => h.asks.map((a) => `${a.light ? 'light' : 'exact'}@${a.timeUs}`);

describe('the stand-in of a document the compositor refuses', () => {
  let now = 10_000;
  fakePreviewTime(() => now);

  it('is shown marked as drawing while the exact frame, asked beside it, is drawn, and gives way to it', async () => {
    const h = host();
    const painted = preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    // Both asked before either answers: the exact frame waits for no stand-in.
    expect(sent(h)).toEqual(['light@3000000', 'exact@3000000']);
    expect([h.drawn, markOf(h)]).toEqual([[], 'Drawing the frame…']);
    h.asks[0].answer(reply(3_000_000, NEAREST));
    expect(await painted).toBe('light');
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_000], 'Drawing the frame…', 'light']);
    h.asks[1].answer(reply(3_000_001, 0));
    await vi.advanceTimersByTimeAsync(0);
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_000, 3_000_001], null, 'exact']);
    // Nothing asked again behind the exact frame shown.
    await vi.advanceTimersByTimeAsync(1000);
    expect(h.asks.length).toBe(2);
  });

  it('is not drawn over the exact frame that came first', async () => {
    const h = host();
    const painted = preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    h.asks[1].answer(reply(3_000_001, 0));
    await vi.advanceTimersByTimeAsync(0);
    h.asks[0].answer(reply(3_000_000, NEAREST));
    await painted;
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_001], null, 'exact']);
  });

  it('of a second jump has its exact frame asked at once, and the first one\'s frame is never shown', async () => {
    const h = host();
    void preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    h.asks[0].answer(reply(3_000_000, NEAREST));
    await vi.advanceTimersByTimeAsync(0);
    // A ruler click elsewhere half a second later, the first exact frame
    // still being drawn.
    now += 500;
    void preview.paintExact.call(asHost(h), doc, 8_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    expect(sent(h)).toEqual(['light@3000000', 'exact@3000000', 'light@8000000', 'exact@8000000']);
    h.asks[2].answer(reply(8_000_000, NEAREST));
    await vi.advanceTimersByTimeAsync(0);
    // The first ask comes back after all: its frame is of a time left.
    h.asks[1].answer(reply(3_000_001, 0));
    await vi.advanceTimersByTimeAsync(0);
    expect([h.drawn, markOf(h)]).toEqual([[3_000_000, 8_000_000], 'Drawing the frame…']);
    h.asks[3].answer(reply(8_000_001, 0));
    await vi.advanceTimersByTimeAsync(0);
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_000, 8_000_000, 8_000_001], null, 'exact']);
  });

  it('held back by the program holds back no later jump, and never covers the exact frame when it comes', async () => {
    const h = host();
    // Painted as the workspace paints: one paint at a time, the playhead's.
    let playhead = 3_000_000;
    const painter = new PaintGate(async () => void (await preview.paintExact.call(asHost(h), doc, playhead, 1)));
    h.painter = painter;
    painter.request();
    await vi.advanceTimersByTimeAsync(0);
    // The exact frame comes; the stand-in does not (the program's drawing
    // ahead of it was stuck).
    h.asks[1].answer(reply(3_000_001, 0));
    await vi.advanceTimersByTimeAsync(0);
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_001], null, 'exact']);
    // A ruler click at 8 s a second later: its own frames are asked, and the
    // page says it is drawing, never that the 3 s picture is the one shown.
    now += 1000;
    playhead = 8_000_000;
    painter.request();
    await vi.advanceTimersByTimeAsync(100);
    expect(sent(h).slice(2)).toEqual(['light@8000000', 'exact@8000000']);
    expect([markOf(h), preview.previewFrame.call(asHost(h))]).toEqual(['Drawing the frame…', 'drawing']);
    h.asks[3].answer(reply(8_000_001, 0));
    await vi.advanceTimersByTimeAsync(0);
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_001, 8_000_001], null, 'exact']);
    // Both stand-ins come at last, after the exact frames: neither is shown.
    h.asks[0].answer(reply(3_000_000, NEAREST));
    h.asks[2].answer(reply(8_000_000, NEAREST));
    await vi.advanceTimersByTimeAsync(100);
    expect([h.drawn, markOf(h), preview.previewFrame.call(asHost(h))]).toEqual([[3_000_001, 8_000_001], null, 'exact']);
    await painter.settled();
  });

  it('gives way to the simplified mark when the exact frame is refused', async () => {
    const h = host();
    const painted = preview.paintExact.call(asHost(h), doc, 3_000_000, 1);
    await vi.advanceTimersByTimeAsync(0);
    h.asks[0].answer(reply(3_000_000, NEAREST));
    await painted;
    h.asks[1].refuse('NLE_PREVIEW_SOURCE_MISSING');
    await vi.advanceTimersByTimeAsync(0);
    expect([markOf(h), preview.previewFrame.call(asHost(h))]).toEqual(["A clip's file is missing: put it back or relink it.", 'simplified']);
  });
});
