// The paused preview's still pictures: how one is asked for, how its reply
// is read, and what each kind of answer means to the preview.
import { describe, expect, it } from 'vitest';
import { askStill, EarlyStills, parseStill, plainSourceTime, stillUrl, stillWidth, type StillFetch } from '../src/nle/preview/stills';

function reply(width: number, height: number, startUs: number, extra = 0): ArrayBuffer {
  const body = new ArrayBuffer(16 + width * height * 4 + extra);
  const head = new DataView(body);
  head.setUint32(0, width, true);
  head.setUint32(4, height, true);
  head.setBigUint64(8, BigInt(startUs), true);
  const pixels = new Uint8Array(body, 16);
  for (let i = 0; i < width * height * 4; i += 1) pixels[i] = i % 251;
  return body;
}

describe('stillUrl', () => {
  it.each([
    ['vexlo-media://localhost/7', 1_000_000, 960, 0, 'vexlo-media://localhost/7?frame=1000000&width=960&slot=0'],
    ['http://vexlo-media.localhost/12#x', 33_333.9, 640.4, 2, 'http://vexlo-media.localhost/12?frame=33333&width=640&slot=2'],
    ['vexlo-media://localhost/7?old=1', -5, 99_999, 1, 'vexlo-media://localhost/7?frame=0&width=3840&slot=1'],
  ])('%s at %d µs, %d wide, slot %d', (url, us, width, slot, expected) => {
    expect(stillUrl(url, us, width, slot)).toBe(expected);
  });
});

describe('parseStill', () => {
  it('reads the size, the start and the pixels after the head', () => {
    const still = parseStill(reply(3, 2, 5_000_000_123));
    expect(still).not.toBeNull();
    expect(still!.width).toBe(3);
    expect(still!.height).toBe(2);
    expect(still!.startUs).toBe(5_000_000_123);
    expect(still!.rgba.length).toBe(24);
    expect(Array.from(still!.rgba.slice(0, 4))).toEqual([0, 1, 2, 3]);
  });

  it.each([
    ['too short for a head', new ArrayBuffer(8)],
    ['pixels missing', reply(3, 2, 0).slice(0, 30)],
    ['bytes past the pixels', reply(3, 2, 0, 4)],
    ['no size', reply(0, 0, 0)],
  ])('refuses a body with %s', (_name, body) => {
    expect(parseStill(body)).toBeNull();
  });
});

describe('stillWidth', () => {
  it.each([
    ['a 1080p source fit to a 1080p sequence on a half-size canvas', [1, 0, 0, 0, 1, 0, 0, 0, 1], 1920, 0.5, 960],
    ['a 720p source scaled up 1.5× to fill it', [1.5, 0, 0, 0, 1.5, 0, 0, 0, 1], 1280, 0.5, 960],
    ['a layer turned a quarter', [0, -1, 0, 1, 0, 0, 0, 0, 1], 1920, 0.5, 960],
    ['a layer scaled past its own size', [4, 0, 0, 0, 4, 0, 0, 0, 1], 1280, 1, 1280],
    ['a matrix without numbers', [null, null, null, null, null, null, null, null, null], 800, 1, 800],
  ])('%s', (_name, matrix, mediaWidth, scale, expected) => {
    expect(stillWidth(matrix, mediaWidth, scale)).toBe(expected);
  });
});

describe('askStill', () => {
  const answering =
    (status: number, body: ArrayBuffer = new ArrayBuffer(0)): StillFetch =>
    async () => ({ status, body });

  it('gives the picture of a whole reply', async () => {
    const still = await askStill('u', answering(200, reply(2, 2, 66_667)));
    expect(still).not.toBeNull();
    expect(still === 'superseded' ? 0 : still!.startUs).toBe(66_667);
  });

  it.each([
    ['a newer ask took its place', answering(409), 'superseded'],
    ['the file is not the window’s', answering(404), null],
    ['the file has no picture there', answering(422), null],
    ['the body is cut short', answering(200, reply(2, 2, 0).slice(0, 20)), null],
    [
      'the read failed',
      async () => {
        throw new TypeError('network');
      },
      null,
    ],
  ])('when %s', async (_name, fetcher, expected) => {
    expect(await askStill('u', fetcher as StillFetch)).toBe(expected);
  });
});

describe('EarlyStills', () => {
  function counting(): { fetcher: StillFetch; asked: string[] } {
    const asked: string[] = [];
    const fetcher: StillFetch = async (url) => {
      asked.push(url);
      return { status: 200, body: reply(1, 1, asked.length) };
    };
    return { fetcher, asked };
  }

  it('answers a paint from the early ask of the same address, asking once', async () => {
    const { fetcher, asked } = counting();
    const early = new EarlyStills(fetcher);
    early.ask(['a?frame=1', 'b?frame=1']);
    const still = await early.take('a?frame=1');
    expect(still === 'superseded' || still === null ? -1 : still.startUs).toBe(1);
    expect(asked).toEqual(['a?frame=1', 'b?frame=1']);
  });

  it.each([
    ['another time', 'a?frame=2'],
    ['another width', 'a?frame=1&width=480'],
  ])('asks again for %s than the early guess', async (_name, needed) => {
    const { fetcher, asked } = counting();
    const early = new EarlyStills(fetcher);
    early.ask(['a?frame=1']);
    const still = await early.take(needed);
    expect(still === 'superseded' || still === null ? -1 : still.startUs).toBe(2);
    expect(asked).toEqual(['a?frame=1', needed]);
  });

  it('lets an answer be taken once, and forgets a paint’s untaken asks at the next', async () => {
    const { fetcher, asked } = counting();
    const early = new EarlyStills(fetcher);
    early.ask(['a?frame=1']);
    await early.take('a?frame=1');
    await early.take('a?frame=1');
    early.ask(['b?frame=1']);
    early.clear();
    await early.take('b?frame=1');
    expect(asked).toEqual(['a?frame=1', 'a?frame=1', 'b?frame=1', 'b?frame=1']);
  });
});

describe('plainSourceTime', () => {
  const clip = { timelineStartUs: 2_000_000, durationUs: 3_000_000, sourceStartUs: 10_000_000, speed: 1, effects: [] };
  it.each([
    ['at its start', clip, 2_000_000, 10_000_000],
    ['inside it', clip, 3_500_000, 11_500_000],
    ['at twice the speed', { ...clip, speed: 2 }, 3_000_000, 12_000_000],
    ['at a third of the speed, rounded', { ...clip, speed: 1 / 3 }, 2_000_001, 10_000_000],
    ['before it', clip, 1_999_999, null],
    ['at its end', clip, 5_000_000, null],
    ['with no length', { ...clip, durationUs: 0 }, 2_000_000, null],
    ['looped by a custom effect', { ...clip, effects: [{ kind: 'custom', parameters: { role: 'mediaLoop' } }] }, 3_000_000, null],
    ['shown through a blur', { ...clip, effects: [{ kind: 'blur', parameters: {} }] }, 3_000_000, 11_000_000],
    ['without its times', { speed: 1 }, 0, null],
  ])('%s', (_name, c, at, expected) => {
    expect(plainSourceTime(c, at)).toBe(expected);
  });
});
