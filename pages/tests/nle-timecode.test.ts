import { describe, expect, it } from 'vitest';
import { parseTimecode, timecode } from '../src/nle/dom';

describe('caption times in the timeline unit', () => {
  it('reads back what the timeline writes and takes whole seconds', () => {
    const cases: [string, number, number | null][] = [
      // typed, frames per second, microseconds (null: refused); seconds
      // with decimals, at the start of the nearest frame
      ['0:05.10', 30, 5_100_000],
      ['5.10', 30, 5_100_000],
      ['3', 30, 3_000_000],
      ['1:02.00', 25, 62_000_000],
      [' 0:00.29 ', 30, 300_000],
      ['0:00.30', 30, 300_000],
      ['3.56', 30, 3_566_667],
      ['0:60.00', 30, null],
      ['5,35', 30, null],
      ['', 30, null],
      ['-1', 30, null],
      ['00:00:05.10', 30, 5_100_000],
      ['01:02:03.04', 25, 3_723_040_000],
      ['00:60:00.00', 30, null],
    ];
    for (const [typed, fps, us] of cases) expect([typed, parseTimecode(typed, fps)]).toEqual([typed, us]);
  });

  it('writes hours, minutes, seconds and hundredths of a second after the point', () => {
    // The frame's start in seconds: never a frame count a person reads as
    // a fraction ("00:00:37.24" was frame 24, 0.8 s).
    const cases: [number, number, string][] = [
      [37_800_000, 30, '00:00:37.80'],
      [0, 30, '00:00:00.00'],
      [3_723_160_000, 25, '01:02:03.16'],
      [3_560_000, 30, '00:00:03.53'],
      [59_983_334, 60, '00:00:59.98'],
      // A frame's start floored to the microsecond is still that frame.
      [2_983_333, 60, '00:00:02.98'],
      [3_016_666, 60, '00:00:03.02'],
      [999_999, 30, '00:00:01.00'],
    ];
    for (const [us, fps, shown] of cases) expect([us, fps, timecode(us, fps)]).toEqual([us, fps, shown]);
  });

  it('gives the same frame the timeline shows', () => {
    for (const fps of [24, 25, 30, 50, 60])
      for (const us of [0, 1_000_000, 5_350_000, 61_966_667, 3_566_667])
        expect([fps, us, timecode(parseTimecode(timecode(us, fps), fps)!, fps)]).toEqual([fps, us, timecode(us, fps)]);
  });
});
