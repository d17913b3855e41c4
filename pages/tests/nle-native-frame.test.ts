// The preview's exact frames from the program: how the ask is sent, how
// the reply is read, and when playback falls back to the simplified picture.
import { describe, expect, it } from 'vitest';
import { NativeFrames, parseNativeFrame } from '../src/nle/preview/native-frame';
import type { NleDocument } from '../src/nle/document/document';

function reply(width: number, height: number, timeUs: number, extra = 0, flags = 0): ArrayBuffer {
  const body = new ArrayBuffer(20 + width * height * 4 + extra);
  const head = new DataView(body);
  head.setUint32(0, width, true);
  head.setUint32(4, height, true);
  head.setBigUint64(8, BigInt(timeUs), true);
  head.setUint32(16, flags, true);
  new Uint8Array(body, 20).fill(7);
  return body;
}

const doc = { id: 'p1', revision: 3, activeSequenceId: 's1' } as unknown as NleDocument;

describe('parseNativeFrame', () => {
  it('reads the size, the time and the pixels after the head', () => {
    const frame = parseNativeFrame(reply(4, 2, 1_500_000));
    expect(frame).toMatchObject({ width: 4, height: 2, timeUs: 1_500_000 });
    expect(frame?.rgba.length).toBe(32);
    expect(frame?.rgba[0]).toBe(7);
    expect(frame?.nearest).toBeUndefined();
  });

  it('reads the flag of a frame drawn from the nearest document the compositor draws', () => {
    const frame = parseNativeFrame(reply(4, 2, 1_500_000, 0, 1));
    expect(frame).toMatchObject({ width: 4, height: 2, timeUs: 1_500_000, nearest: true });
    expect(frame?.rgba[0]).toBe(7);
  });

  it.each([
    ['a short head', new ArrayBuffer(8)],
    ['the head of the older reply', new ArrayBuffer(16 + 4 * 2 * 4)],
    ['a body of another size', reply(4, 2, 0, 4)],
    ['no width', reply(0, 2, 0)],
    ['text', 'not bytes'],
  ])('refuses %s', (_name, body) => {
    expect(parseNativeFrame(body)).toBeNull();
  });
});

describe('NativeFrames', () => {
  it('sends the document, its sequence, the time and the size as JSON bytes', async () => {
    const asked: { command: string; body: unknown }[] = [];
    const frames = new NativeFrames(async (command, bytes) => {
      asked.push({ command, body: JSON.parse(new TextDecoder().decode(bytes)) });
      return reply(2, 1, 40_000);
    });
    const answer = await frames.frame(doc, 40_000, 2, 1);
    expect('frame' in answer && answer.frame.width).toBe(2);
    expect(asked).toEqual([
      { command: 'nle_render_preview_frame', body: { document: doc, sequenceId: 's1', timeUs: 40_000, width: 2, height: 1, projectPath: '' } },
    ]);
  });

  it('asks a scrubbing frame from the proxies of the project, and gives none when the program draws none', async () => {
    const asked: unknown[] = [];
    let answer: () => unknown = () => reply(2, 1, 40_000);
    const frames = new NativeFrames(
      async (_command, bytes) => {
        asked.push(JSON.parse(new TextDecoder().decode(bytes)));
        return answer();
      },
      () => '/home/u/Talk.vexlo',
    );
    expect((await frames.light(doc, 40_000, 2, 1))?.width).toBe(2);
    expect(asked[0]).toEqual({
      document: doc,
      sequenceId: 's1',
      timeUs: 40_000,
      width: 2,
      height: 1,
      light: true,
      projectPath: '/home/u/Talk.vexlo',
    });
    answer = () => {
      throw 'NLE_PREVIEW_NO_LIGHT_COPY';
    };
    expect(await frames.light(doc, 40_000, 2, 1)).toBeNull();
    // A missing proxy is no refusal of the document: the exact frame is asked.
    answer = () => reply(2, 1, 40_000);
    const exact = await frames.frame(doc, 40_000, 2, 1);
    expect('frame' in exact).toBe(true);
  });

  it('says in the ask when the page plays, so the program draws ahead only then', async () => {
    const asked: Record<string, unknown>[] = [];
    const frames = new NativeFrames(async (_command, bytes) => {
      asked.push(JSON.parse(new TextDecoder().decode(bytes)) as Record<string, unknown>);
      return reply(2, 1, 0);
    });
    await frames.light(doc, 0, 2, 1, true);
    await frames.frame(doc, 33_333, 2, 1, true);
    await frames.light(doc, 66_666, 2, 1);
    await frames.frame(doc, 100_000, 2, 1);
    expect(asked.map((a) => [a.timeUs, a.light ?? false, a.playing ?? false])).toEqual([
      [0, true, true],
      [33_333, false, true],
      [66_666, true, false],
      [100_000, false, false],
    ]);
  });

  it('gives the refusal with its text and asks no more until the document changes', async () => {
    let calls = 0;
    const frames = new NativeFrames(async () => {
      calls += 1;
      throw 'D3D11 v1 does not implement rotated source metadata';
    });
    expect(await frames.frame(doc, 0, 2, 1)).toEqual({ refused: 'D3D11 v1 does not implement rotated source metadata' });
    expect(await frames.frame(doc, 33_333, 2, 1)).toEqual({ refused: 'D3D11 v1 does not implement rotated source metadata' });
    expect(calls).toBe(1);
    await frames.frame({ ...doc, revision: 4 } as NleDocument, 0, 2, 1);
    expect(calls).toBe(2);
  });

  it('holds a refusal against the pace it was given at: a played one never stands for the paused frame', async () => {
    const cases: [boolean, boolean, number][] = [
      // refused while playing, then asked while playing, the program's asks
      [true, false, 2],
      [false, true, 2],
      [true, true, 1],
      [false, false, 1],
    ];
    for (const [refusedPlaying, thenPlaying, asks] of cases) {
      let calls = 0;
      const frames = new NativeFrames(async () => {
        calls += 1;
        if (calls === 1) throw "the export's graph ended at frame 880 of a run from frame 870";
        return reply(2, 1, 29_000_000);
      });
      await frames.frame(doc, 29_000_000, 2, 1, refusedPlaying);
      const next = await frames.frame(doc, 29_000_000, 2, 1, thenPlaying);
      expect([refusedPlaying, thenPlaying, calls, 'frame' in next]).toEqual([refusedPlaying, thenPlaying, asks, asks === 2]);
    }
  });

  it('gives a played frame answered late as late (no refusal text) and asks the next one again', async () => {
    let calls = 0;
    const frames = new NativeFrames(async () => {
      calls += 1;
      if (calls === 1) throw 'NLE_PREVIEW_LATE';
      return reply(2, 1, 66_666);
    });
    expect(await frames.frame(doc, 33_333, 2, 1, true)).toEqual({ refused: '' });
    const next = await frames.frame(doc, 66_666, 2, 1, true);
    expect('frame' in next && next.frame.timeUs).toBe(66_666);
    expect(calls).toBe(2);
  });

  it('gives a paused frame a newer ask replaced as replaced, holding nothing against the document', async () => {
    let calls = 0;
    const frames = new NativeFrames(async () => {
      calls += 1;
      if (calls === 1) throw 'NLE_PREVIEW_SUPERSEDED';
      return reply(2, 1, 400_000);
    });
    expect(await frames.frame(doc, 12_000_000, 2, 1)).toEqual({ superseded: true });
    const next = await frames.frame(doc, 400_000, 2, 1);
    expect('frame' in next && next.frame.timeUs).toBe(400_000);
    expect(calls).toBe(2);
  });

  it('keeps up while the latest eight frames came within the budget, judging only once eight came', async () => {
    let now = 0;
    // Put back as it was found (Node's is an accessor), so that the files
    // that run after this one in the same process can fake the clock again.
    const clock = Object.getOwnPropertyDescriptor(globalThis, 'performance')!;
    const spy = { now: () => now };
    Object.defineProperty(globalThis, 'performance', { value: spy, configurable: true });
    try {
      let cost = 10;
      const frames = new NativeFrames(async () => {
        now += cost;
        return reply(1, 1, 0);
      });
      expect(frames.keepsUp(33)).toBe(true);
      // Playing's first frame is drawn before any is drawn ahead: slow alone.
      cost = 200;
      await frames.frame(doc, 0, 1, 1);
      expect(frames.keepsUp(33)).toBe(true);
      cost = 2;
      for (let i = 0; i < 7; i += 1) await frames.frame(doc, 0, 1, 1);
      expect(frames.keepsUp(33)).toBe(true);
      cost = 200;
      await frames.frame(doc, 0, 1, 1);
      await frames.frame(doc, 0, 1, 1);
      expect(frames.keepsUp(33)).toBe(false);
      frames.forget();
      expect(frames.keepsUp(33)).toBe(true);
    } finally {
      Object.defineProperty(globalThis, 'performance', clock);
    }
  });
});
