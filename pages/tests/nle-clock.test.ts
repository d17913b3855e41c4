// The transport's one clock: the readout, the playhead line and the frame
// the preview draws stand on the same instant, paused and playing; the
// arrow keys step one frame from wherever the playhead is; and the total is
// the length the export writes.
import { describe, expect, it, vi } from 'vitest';
import {
  activeSequence, addAsset, appendAsset, blankDocument, frameToUs, usToFrame, type NleDocument,
} from '../src/nle/document/document';
import { clockTime, timecode } from '../src/nle/dom';
import { keyEffect, type EditorView } from '../src/nle/keys/keys';
import { PreviewSound, SHOWN_AFTER_MS } from '../src/nle/preview/preview-sound';
import * as playback from '../src/nle/workspace/workspace-playback';
import * as timeline from '../src/nle/workspace/workspace-timeline';
import type { WorkspaceHost } from '../src/nle/workspace/workspace-host';
import { probe, seeded } from './nle-fixtures';

// A 1080p60 recording of 17.735 s on the timeline.
function recording(durationUs = 17_735_000, numerator = 60): NleDocument {
  const random = seeded();
  const added = addAsset(blankDocument('Clock', random, new Date(0)), probe({ durationUs, frameRate: { numerator, denominator: 1 } }), random);
  const doc = appendAsset(added.doc, added.assetId, random);
  const seq = activeSequence(doc);
  seq.frameRate = { numerator, denominator: 1 };
  seq.durationUs = durationUs;
  return doc;
}

// The parts of the workspace its clock and playhead line are drawn with.
function host(doc: NleDocument, playheadUs = 0) {
  const h = {
    session: { doc },
    playheadUs,
    zoom: 100,
    rate: 0,
    lastTick: 0,
    ticking: false,
    clock: { textContent: '', dataset: {} as Record<string, string> },
    playheadLine: { style: { transform: '' } },
    x: timeline.x,
    renderClock: timeline.renderClock,
    renderPlayhead: timeline.renderPlayhead,
    effectsPanel: { follow: () => undefined },
    handles: { follow: () => undefined },
    // No sound playing: the page's clock runs the playhead.
    sound: { follow: () => undefined, playheadAt: (): number | null => null, stop: () => undefined } as Pick<PreviewSound, 'follow' | 'playheadAt' | 'stop'>,
    painter: { request: () => undefined },
    playedFrames: { start: () => undefined, pass: () => undefined },
    native: { forget: () => undefined },
    lightAhead: { clear: () => undefined },
    playButton: { textContent: '', setAttribute: () => undefined, dataset: {} },
    language: 'en',
    seek: playback.seek,
    setRate: playback.setRate,
    tick: playback.tick,
  };
  return h;
}
const asHost = (h: ReturnType<typeof host>) => h as unknown as WorkspaceHost;

// Where the line stands, back in microseconds (100 px a second).
const lineUs = (h: ReturnType<typeof host>) => Number(/translateX\(([-\d.e]+)px\)/.exec(h.playheadLine.style.transform)![1]) * 10_000;

describe('the transport clock', () => {
  it('reads the frame on screen in seconds and the length the export writes', () => {
    const doc = recording();
    const cases: [number, string][] = [
      // playhead (a ruler click lands anywhere in a frame), what the clock reads
      [0, '00:00:00.000 / 00:00:17.750'],
      [7_850_000, '00:00:07.850 / 00:00:17.750'],
      [7_859_000, '00:00:07.850 / 00:00:17.750'],
      [8_150_100, '00:00:08.150 / 00:00:17.750'],
      [4_300_000, '00:00:04.300 / 00:00:17.750'],
      [2_983_333, '00:00:02.983 / 00:00:17.750'],
      [17_735_000, '00:00:17.733 / 00:00:17.750'],
    ];
    for (const [at, shown] of cases) {
      const h = host(doc, at);
      timeline.renderPlayhead.call(asHost(h));
      expect([at, h.clock.textContent]).toEqual([at, shown]);
      // The line stands on the same instant as the clock and the picture.
      const frameStart = frameToUs(usToFrame(at, { numerator: 60, denominator: 1 }), { numerator: 60, denominator: 1 });
      expect(Math.abs(lineUs(h) - frameStart)).toBeLessThan(1);
      expect(h.clock.dataset.frame).toBe(String(usToFrame(at, { numerator: 60, denominator: 1 })));
    }
  });

  it('gives the export\'s whole frames as the total at other rates', () => {
    const cases: [number, number, string][] = [
      [10_000_000, 30, '00:00:10.000'],
      [10_010_000, 30, '00:00:10.033'],
      [17_735_000, 25, '00:00:17.760'],
      [61_000, 60, '00:00:00.066'],
    ];
    for (const [length, fps, total] of cases) {
      const h = host(recording(length, fps));
      timeline.renderClock.call(asHost(h));
      expect([length, fps, h.clock.textContent.split(' / ')[1]]).toEqual([length, fps, total]);
    }
  });

  it('runs at the wall clock while playing: ten seconds of display frames read ten seconds', () => {
    const h = host(recording(), 1_000_000);
    let now = 5_000;
    const frames: FrameRequestCallback[] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    try {
      playback.setRate.call(asHost(h), 1);
      // Uneven display frames, as a busy machine gives them.
      for (let i = 0; now < 15_000; i++) {
        now += i % 7 === 0 ? 48 : 16.7;
        const next = frames.shift();
        if (!next) break;
        next(now);
      }
    } finally {
      vi.restoreAllMocks();
      vi.unstubAllGlobals();
    }
    const played = 1_000_000 + (now - 5_000) * 1000;
    expect(Math.abs(h.playheadUs - played)).toBeLessThan(1000);
    expect(h.clock.textContent.split(' / ')[0]).toBe(clockTime(frameToUs(usToFrame(h.playheadUs, { numerator: 60, denominator: 1 }), { numerator: 60, denominator: 1 })));
    expect(Math.abs(lineUs(h) - h.playheadUs)).toBeLessThan(1_000_000 / 60);
  });
});

describe('a pause', () => {
  it('paints the paused frame at once, from any rate, and only on the change to 0', () => {
    const cases: [number[], number][] = [
      // the rates set one after another from paused, the paints asked
      [[1, 0], 1],
      [[2, 0], 1],
      [[-1, 0], 1],
      [[1, 2, 0], 1],
      [[0], 0],
      [[1], 0],
      [[1, 0, 0], 1],
    ];
    vi.stubGlobal('requestAnimationFrame', () => 0);
    try {
      for (const [rates, paints] of cases) {
        const h = host(recording(), 1_000_000);
        const request = vi.fn();
        h.painter = { request };
        for (const rate of rates) playback.setRate.call(asHost(h), rate);
        expect([rates, request.mock.calls.length]).toEqual([rates, paints]);
      }
    } finally {
      vi.unstubAllGlobals();
    }
  });
});

describe('the clock while the sound plays', () => {
  it('holds at the playhead until the sound is heard, then reads the sound\'s time', async () => {
    const h = host(recording(), 1_000_000);
    let now = 5_000;
    // The program answers that the playhead's sample is heard 90 ms after the press.
    h.sound = new PreviewSound(async (_command, bytes) => {
      const body = bytes.length ? JSON.parse(new TextDecoder().decode(bytes)) : {};
      return body.prepare === true ? { prepared: true } : { playing: true, heardAtMs: performance.timeOrigin + 5_090 };
    }, () => undefined);
    const frames: FrameRequestCallback[] = [];
    const seen: [number, number][] = [];
    vi.stubGlobal('requestAnimationFrame', (run: FrameRequestCallback) => frames.push(run));
    vi.spyOn(performance, 'now').mockImplementation(() => now);
    try {
      playback.setRate.call(asHost(h), 1);
      await new Promise((done) => setTimeout(done, 0));
      for (let i = 0; now < 15_090; i++) {
        now += i % 7 === 0 ? 48 : 16.7;
        const next = frames.shift();
        if (!next) break;
        next(now);
        seen.push([now, h.playheadUs]);
      }
    } finally {
      vi.restoreAllMocks();
      vi.unstubAllGlobals();
      h.sound.stop();
    }
    // Each picture is drawn for the moment it reaches the screen.
    for (const [at, playhead] of seen) {
      const want = 1_000_000 + Math.max(0, at + SHOWN_AFTER_MS - 5_090) * 1000;
      expect([at, Math.abs(playhead - want) < 1]).toEqual([at, true]);
    }
    expect(h.clock.textContent.split(' / ')[0]).toBe(clockTime(frameToUs(usToFrame(h.playheadUs, { numerator: 60, denominator: 1 }), { numerator: 60, denominator: 1 })));
  });
});

describe('the arrow keys', () => {
  const view = (playheadUs: number): EditorView => ({ playheadUs, inUs: null, outUs: null, rate: 0, zoom: 100, selected: null });

  it('step exactly one frame from wherever a ruler click left the playhead', () => {
    const doc = recording();
    const cases: [number, 'frameBack' | 'frameForward', string, string][] = [
      // playhead, key, the clock before, the clock after
      [3_000_000, 'frameBack', '00:00:03.000', '00:00:02.983'],
      [3_004_900, 'frameBack', '00:00:03.000', '00:00:02.983'],
      [3_000_100, 'frameForward', '00:00:03.000', '00:00:03.016'],
      [2_983_333, 'frameForward', '00:00:02.983', '00:00:03.000'],
      [0, 'frameBack', '00:00:00.000', '00:00:00.000'],
    ];
    for (const [at, key, before, after] of cases) {
      const h = host(doc, at);
      timeline.renderClock.call(asHost(h));
      const was = h.clock.textContent.split(' / ')[0];
      h.playheadUs = keyEffect(key, view(at), doc).view.playheadUs;
      timeline.renderClock.call(asHost(h));
      expect([at, key, was, h.clock.textContent.split(' / ')[0]]).toEqual([at, key, before, after]);
    }
  });

  it('land on frames whose timecode is their own frame, never the one before', () => {
    const rate = { numerator: 60, denominator: 1 };
    const cases: [number, string][] = [
      [frameToUs(179, rate), '00:00:02.98'],
      [frameToUs(181, rate), '00:00:03.02'],
      [frameToUs(1064, rate), '00:00:17.73'],
      [frameToUs(1, { numerator: 30, denominator: 1 }), '00:00:00.03'],
    ];
    for (const [us, shown] of cases) expect([us, timecode(us, us === 33_333 ? 30 : 60)]).toEqual([us, shown]);
  });
});
