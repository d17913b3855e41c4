import { describe, expect, it } from 'vitest';
import { frameShown } from '../src/nle/tracking/tracking-run';
import { ClipFrames } from '../src/nle/tracking/tracking-frames';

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

// The frame's time stands for its picture.
const grab = (v: HTMLVideoElement) => (v.videoWidth ? ({ width: v.videoWidth, height: 8, time: v.currentTime } as unknown as ImageData) : null);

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
