// A caption added by hand while paused is shown: the preview steps from the
// cue's first instant, where its entry has not begun and the export draws
// no caption, to the first frame on which it stands whole.
import { describe, expect, it } from 'vitest';
import { wholeCueFrameUs } from '../src/nle/captions/new-cue-frame';
import { captioned, captionTrack } from './nle-caption-fixtures';
import type { Obj } from '../src/nle/document/document';

describe('the frame a new cue is shown on', () => {
  // The fixture's sequence runs at 30 frames a second: frames every 33 333 µs.
  const table: { name: string; style: Obj; speed?: number; at: number; end?: number; shown: number }[] = [
    // The default entry, a fade of 180 ms: 5.4 frames, so the sixth frame.
    { name: 'default fade from the start', style: {}, at: 0, shown: 200_000 },
    { name: 'default fade at 1 s', style: {}, at: 1_000_000, shown: 1_200_000 },
    { name: 'a slide of 600 ms ends on a frame', style: { animation: 'slide', animationDurationMs: 600 }, at: 1_000_000, shown: 1_600_000 },
    { name: 'a pop of 180 ms', style: { animation: 'pop' }, at: 0, shown: 200_000 },
    // A clip played twice as fast enters in half the time: 90 ms, 2.7 frames.
    { name: 'a clip at speed 2', style: {}, speed: 2, at: 0, shown: 100_000 },
    { name: 'no entry', style: { animation: 'none' }, at: 1_000_000, shown: 1_000_000 },
    { name: 'an entry of no time', style: { animationDurationMs: 0 }, at: 1_000_000, shown: 1_000_000 },
    // A cue shorter than its entry: its last frame.
    { name: 'a cue shorter than its entry', style: {}, at: 1_000_000, end: 1_100_000, shown: 1_066_666 },
  ];
  it.each(table)('$name', ({ style, speed, at, end, shown }) => {
    const doc = captioned(style);
    if (speed) captionTrack(doc).clips[0].speed = speed;
    const frame = wholeCueFrameUs(doc, at, end ?? at + 2_000_000);
    expect(frame).toBe(shown);
  });

  it('stays at the cue where no shown caption clip plays', () => {
    const hidden = captioned();
    captionTrack(hidden).visible = false;
    expect(wholeCueFrameUs(hidden, 1_000_000, 3_000_000)).toBe(1_000_000);
    // Past the caption clip's end (the fixture's clip plays 10 s).
    expect(wholeCueFrameUs(captioned(), 12_000_000, 14_000_000)).toBe(12_000_000);
  });
});
