import { describe, expect, it } from 'vitest';
import { estimateOf, roomText, videoBitrateKbps } from '../src/settings/folders';

describe('the video folder row: room left and a recording\'s growth', () => {
  it.each([
    ['high', 30, 1920, 1080, 7464],
    ['economy', 30, 1280, 720, 2000],      // below the floor of 2 Mbit/s
    ['maximum', 60, 3840, 2160, 160000],   // above the ceiling of 160 Mbit/s
    ['standard', 60, 1920, 1080, 9953],
    [undefined, 30, 1920, 1080, 7464],     // an unknown quality counts as high
  ])('quality %s at %i fps on %ix%i asks for %i kbit/s', (quality, fps, w, h, kbps) =>
    expect(videoBitrateKbps(quality as string | undefined, fps, w, h)).toBe(kbps));

  it('reads the estimate record and refuses a broken one', () => {
    expect(estimateOf({ bytesPerMinute: 3, lowerBytesPerMinute: 2, upperBytesPerMinute: 4 }))
      .toEqual({ bytesPerMinute: 3, lowerBytesPerMinute: 2, upperBytesPerMinute: 4 });
    expect(estimateOf({ bytesPerMinute: 3 })).toBeUndefined();
    expect(estimateOf(null)).toBeUndefined();
  });

  it.each([
    [2 ** 30 * 41, { bytesPerMinute: 61_440_000, lowerBytesPerMinute: 61_440_000, upperBytesPerMinute: 61_440_000 }, 'en',
      'Free: 41 GB · about 58.6 MB a minute'],
    [undefined, { bytesPerMinute: 7500 * 1000, lowerBytesPerMinute: 5625 * 1000, upperBytesPerMinute: 9375 * 1000 }, 'en',
      'about 7.2 MB a minute (5.4 MB–8.9 MB)'],
    [1024, undefined, 'ru', 'Свободно: 1 КБ'],
    [undefined, undefined, 'uk', ''],
  ] as const)('free %s and estimate %o read in %s as %s', (free, estimate, language, shown) =>
    expect(roomText(free, estimate, language)).toBe(shown));
});
