import { describe, expect, it } from 'vitest';
import { FrameBurst, QUIET_FRAMES } from '../src/nle/preview/frame-burst';

// Display frames run by hand: each asked frame waits until the test runs it.
function frames() {
  const asked: (() => void)[] = [];
  return {
    ask: (run: () => void) => asked.push(run),
    pending: () => asked.length,
    // Runs the frames asked so far and those they ask, up to `most`; how many ran.
    run(most = 1000): number {
      let n = 0;
      while (asked.length > 0 && n < most) {
        asked.shift()!();
        n++;
      }
      return n;
    },
  };
}

describe('a drawing that asks for display frames only while it changes', () => {
  it('draws at the frames after a wake and asks for none once its drawing has stood still', () => {
    const f = frames();
    let draws = 0;
    const burst = new FrameBurst(() => (draws++, draws === 1), f.ask);
    expect(f.pending()).toBe(0);
    burst.wake();
    expect(f.pending()).toBe(1);
    // The first frame draws the change, then QUIET_FRAMES frames find none.
    expect(f.run()).toBe(1 + QUIET_FRAMES);
    expect(burst.active).toBe(false);
    expect(f.pending()).toBe(0);
    // Nothing asks for a frame until the next wake.
    burst.wake();
    expect(f.run()).toBe(QUIET_FRAMES);
  });

  it('woken again and again while it runs, it still asks for one frame at a time', () => {
    const f = frames();
    const burst = new FrameBurst(() => false, f.ask);
    for (let i = 0; i < 50; i++) {
      burst.wake();
      expect(f.pending()).toBe(1);
      f.run(1);
    }
    // The last wake's frame was the first of its quiet ones.
    expect(f.run()).toBe(QUIET_FRAMES - 1);
    expect(burst.active).toBe(false);
  });

  it('after a run of changes it stops QUIET_FRAMES frames after the last', () => {
    const f = frames();
    let n = 0;
    const burst = new FrameBurst(() => n++ < 100, f.ask);
    burst.wake();
    expect(f.run()).toBe(100 + QUIET_FRAMES);
    expect(burst.active).toBe(false);
  });

  it('a wake while it runs counts its quiet frames again', () => {
    const f = frames();
    const burst = new FrameBurst(() => false, f.ask, 5);
    burst.wake();
    expect(f.run(3)).toBe(3);
    burst.wake();
    expect(f.run()).toBe(5);
  });

  it('a drawing that throws is drawn again at the next frame and still ends', () => {
    const f = frames();
    let n = 0;
    const burst = new FrameBurst(() => {
      n++;
      throw new Error('no context');
    }, f.ask, 3);
    burst.wake();
    for (let i = 0; i < 3; i++) expect(() => f.run(1)).toThrow('no context');
    expect(n).toBe(3);
    expect(burst.active).toBe(false);
    expect(f.pending()).toBe(0);
  });
});
