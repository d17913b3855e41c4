import { describe, expect, it } from 'vitest';
import { parseTimecode, timecode } from '../src/nle/dom';

describe('caption times in the timeline unit', () => {
  it('reads back what the timeline writes and takes whole seconds', () => {
    const cases: [string, number, number | null][] = [
      // typed, frames per second, microseconds (null: refused)
      ['0:05.10', 30, 5_333_334],
      ['5.10', 30, 5_333_334],
      ['3', 30, 3_000_000],
      ['1:02.00', 25, 62_000_000],
      [' 0:00.29 ', 30, 966_667],
      ['0:00.30', 30, null],
      ['0:60.00', 30, null],
      ['5,35', 30, null],
      ['', 30, null],
      ['-1', 30, null],
      ['00:00:05.10', 30, 5_333_334],
      ['01:02:03.04', 25, 3_723_160_000],
      ['00:60:00.00', 30, null],
    ];
    for (const [typed, fps, us] of cases) expect([typed, parseTimecode(typed, fps)]).toEqual([typed, us]);
  });

  it('writes hours, minutes, seconds and the frame after the point', () => {
    const cases: [number, number, string][] = [
      [37_800_000, 30, '00:00:37.24'],
      [0, 30, '00:00:00.00'],
      [3_723_160_000, 25, '01:02:03.04'],
      // A frame's start floored to the microsecond is still that frame.
      [2_983_333, 60, '00:00:02.59'],
      [3_016_666, 60, '00:00:03.01'],
      [999_999, 30, '00:00:01.00'],
    ];
    for (const [us, fps, shown] of cases) expect(timecode(us, fps)).toBe(shown);
  });

  it('gives the same frame the timeline shows', () => {
    for (const us of [0, 1_000_000, 5_350_000, 61_966_667])
      expect(timecode(parseTimecode(timecode(us, 30), 30)!, 30)).toBe(timecode(us, 30));
  });
});
