import { describe, expect, it } from 'vitest';
import { videoMinutes } from '../src/settings/usage';

describe('minutes of video', () => {
  it('shows a short recording instead of rounding it away', () => {
    const cases: [number, number][] = [
      [0, 0], [-5, 0], [1_000, 0.1], [10_000, 0.2], [90_000, 1.5], [599_000, 10], [600_000, 10], [3_629_000, 60],
    ];
    for (const [ms, shown] of cases) expect(videoMinutes(ms), String(ms)).toBe(shown);
  });
});
