import { describe, expect, it } from 'vitest';
import { frameShown } from '../src/nle/tracking/tracking-run';
import { ClipFrames, standIn } from '../src/nle/tracking/tracking-frames';

// A player that misses its seek limit `misses` times, then shows the frame.
function player(misses: number) {
  const asked: number[] = [];
  return {
    asked,
    frameAt: async (seconds: number) => {
      asked.push(seconds);
      return asked.length > misses;
    },
  };
}

describe('a tracking run reading a frame', () => {
  it.each([
    { misses: 0, shown: true, asks: 1 },
    { misses: 1, shown: true, asks: 2 },
    { misses: 2, shown: true, asks: 3 },
    { misses: 3, shown: false, asks: 3 },
    { misses: 9, shown: false, asks: 3 },
  ])('after $misses missed seeks: shown $shown in $asks asks', async ({ misses, shown, asks }) => {
    const p = player(misses);
    expect(await frameShown(p, 1.5)).toBe(shown);
    expect(p.asked).toEqual(Array(asks).fill(1.5));
  });
});

// Players of one clip for a run: each shows frames until its `failAt`-th
// ask, where it gives the file up, by the engine's refusal (the call
// throws, as the preview's player did when its media source was taken
// away) or by saying so (`failed`); `misses` players miss every frame.
type Failure = 'throws' | 'says' | 'misses' | 'noPicture';
function players(plan: { failAt: number; how: Failure }[]) {
  const opened: number[] = [];
  const open = () => {
    const n = opened.length;
    const { failAt, how } = plan[n] ?? { failAt: 0, how: 'says' };
    opened.push(0);
    const video = { currentTime: -1, videoWidth: how === 'noPicture' ? 0 : 8 } as HTMLVideoElement;
    const player = {
      video,
      failed: false,
      closed: false,
      frameAt: async (seconds: number) => {
        opened[n]++;
        if (how === 'misses') return false;
        if (failAt > 0 && opened[n] >= failAt) {
          if (how === 'throws') throw new DOMException('The object is in an invalid state.', 'InvalidStateError');
          player.failed = true;
          return false;
        }
        video.currentTime = seconds;
        return true;
      },
      close: () => void (player.closed = true),
    };
    return player;
  };
  return { opened, open };
}

// The frame's time stands for its picture, of a dark ground.
const grab = (v: HTMLVideoElement) =>
  v.videoWidth
    ? ({ width: v.videoWidth, height: 8, data: new Uint8ClampedArray(v.videoWidth * 8 * 4).fill(48), time: v.currentTime } as unknown as ImageData)
    : null;

describe('a tracking run reading a clip whose player gives up', () => {
  const times = Array.from({ length: 20 }, (_, k) => k / 10);
  it.each([
    { name: 'a player that keeps well', plan: [{ failAt: 0, how: 'says' as Failure }], read: 20, opened: 1 },
    { name: 'the engine refusing the player at the 8th frame', plan: [{ failAt: 8, how: 'throws' as Failure }], read: 20, opened: 2 },
    { name: 'a player that failed at the 8th frame', plan: [{ failAt: 8, how: 'says' as Failure }], read: 20, opened: 2 },
    {
      name: 'two players failing in turn',
      plan: [{ failAt: 3, how: 'throws' as Failure }, { failAt: 5, how: 'says' as Failure }, { failAt: 0, how: 'says' as Failure }],
      read: 20,
      opened: 3,
    },
    { name: 'players that miss every frame', plan: [0, 1, 2].map(() => ({ failAt: 0, how: 'misses' as Failure })), read: 0, opened: 3 },
  ])('$name: $read frames read with $opened players', async ({ plan, read, opened }) => {
    const p = players(plan);
    const frames = new ClipFrames(p.open, grab);
    const got: number[] = [];
    let cause = '';
    for (const t of times) {
      const r = await frames.read(t);
      if (r.image === null) {
        cause = r.cause;
        break;
      }
      got.push((r.image as unknown as { time: number }).time);
    }
    frames.close();
    // Every frame read shows the time asked for, in order.
    expect(got).toEqual(times.slice(0, read));
    expect(p.opened).toHaveLength(opened);
    expect(cause).toBe(read === times.length ? '' : 'unreadable');
  });

  it('says a clip without a picture is one, not unreadable', async () => {
    const p = players([{ failAt: 0, how: 'noPicture' }]);
    expect(await new ClipFrames(p.open, grab).read(0)).toEqual({ image: null, cause: 'noPicture' });
  });
});

// Players of which the `gray`-th ones (counted from 0) show the decoder's
// stand-in for the frame asked for: middle gray all over, as a busy
// machine's player showed frames a tracking run read, instead of a light
// square on a dark ground.
function grayPlayers(gray: number[]) {
  let opened = 0;
  const open = () => {
    const n = opened++;
    const video = { currentTime: -1, videoWidth: 4, player: n } as unknown as HTMLVideoElement;
    const frameAt = async (seconds: number) => {
      video.currentTime = seconds;
      return true;
    };
    return { video, frameAt, close: () => undefined };
  };
  const grab = (v: HTMLVideoElement) => {
    const n = (v as unknown as { player: number }).player;
    const data = new Uint8ClampedArray(4 * 4 * 4);
    for (let i = 0; i < data.length; i += 4) {
      const lit = !gray.includes(n) && i === 20;
      data.fill(gray.includes(n) ? 128 : lit ? 240 : 48, i, i + 3);
      data[i + 3] = 255;
    }
    return { width: 4, height: 4, data, time: v.currentTime, player: n } as unknown as ImageData;
  };
  return { open, grab, opened: () => opened };
}

describe('a tracking run reading a frame a player shows as the stand-in gray', () => {
  it.each([
    { name: 'no player', gray: [], from: 0, opened: 1, standIn: false },
    { name: 'the first player', gray: [0], from: 1, opened: 2, standIn: false },
    { name: 'the first two players', gray: [0, 1], from: 2, opened: 3, standIn: false },
    { name: 'every player', gray: [0, 1, 2], from: 2, opened: 3, standIn: true },
  ])('shown so by $name: read from player $from', async ({ gray, from, opened, standIn }) => {
    const p = grayPlayers(gray);
    const frames = new ClipFrames(p.open, p.grab);
    const r = await frames.read(0.025);
    frames.close();
    const image = r.image as unknown as { data: Uint8ClampedArray; time: number; player: number };
    expect({ gray: image.data[0] === 128, time: image.time, player: image.player }).toEqual({ gray: standIn, time: 0.025, player: from });
    expect(p.opened()).toBe(opened);
  });

  it('takes an even picture of another colour, and a gray one with anything on it, as the frame', () => {
    const picture = (fill: (data: Uint8ClampedArray) => void) => {
      const data = new Uint8ClampedArray(16 * 4).fill(255);
      fill(data);
      return { width: 4, height: 4, data } as unknown as ImageData;
    };
    expect(standIn(picture((d) => d.fill(128)))).toBe(true);
    expect(standIn(picture((d) => d.fill(0).fill(255, 3, 4)))).toBe(false);
    expect(standIn(picture(() => undefined))).toBe(false);
    expect(standIn(picture((d) => ((d.fill(128), (d[40] = 129)))))).toBe(false);
  });
});
