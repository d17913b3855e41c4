import { describe, expect, it } from 'vitest';
import { frameShown } from '../src/nle/tracking/tracking-run';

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
