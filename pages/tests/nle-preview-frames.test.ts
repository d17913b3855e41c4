// The page's own count of playback's frames: due as the playhead passes
// them, painted once each, dropped when due and never painted.
import { describe, expect, it } from 'vitest';
import { PlaybackFrames } from '../src/nle/preview/preview-frames';

describe('PlaybackFrames', () => {
  it('counts every frame the playhead passed as due, even those between two ticks', () => {
    const frames = new PlaybackFrames();
    frames.start(100);
    frames.pass(101);
    frames.pass(104); // a slow tick: 102 and 103 were due too
    for (const f of [100, 101, 104]) frames.painted(f, true);
    expect(frames.counts()).toEqual({ due: 5, painted: 3, exact: 3 });
  });

  it('counts a frame painted twice once, a simplified paint as painted but not exact, and no frame never due', () => {
    const frames = new PlaybackFrames();
    frames.start(10);
    frames.pass(12);
    frames.painted(10, true);
    frames.painted(10, true);
    frames.painted(11, false);
    frames.painted(40, true);
    expect(frames.counts()).toEqual({ due: 3, painted: 2, exact: 1 });
  });

  it('counts backwards play and begins again when playing starts again', () => {
    const frames = new PlaybackFrames();
    frames.start(50);
    frames.pass(47);
    frames.painted(48, true);
    expect(frames.counts()).toEqual({ due: 4, painted: 1, exact: 1 });
    frames.start(7);
    expect(frames.counts()).toEqual({ due: 1, painted: 0, exact: 0 });
  });
});
