// The preview's paints: one at a time, none lost, the latest state last.
import { describe, expect, it } from 'vitest';
import { PaintGate } from '../src/nle/preview/paint-gate';

function deferred(): { promise: Promise<void>; resolve: () => void } {
  let resolve = () => undefined as void;
  const promise = new Promise<void>((r) => {
    resolve = r;
  });
  return { promise, resolve };
}

describe('PaintGate', () => {
  it('folds asks made during a paint into one paint of the latest state, run to its end', async () => {
    let state = 0;
    const painted: number[] = [];
    const pending: Array<() => void> = [];
    let running = 0;
    let most = 0;
    const gate = new PaintGate(async () => {
      running += 1;
      most = Math.max(most, running);
      const seen = state;
      const d = deferred();
      pending.push(d.resolve);
      await d.promise;
      painted.push(seen);
      running -= 1;
    });
    // A playing preview: a new time every display frame, each paint slower
    // than a display frame.
    for (state = 1; state <= 5; state += 1) gate.request();
    state = 5;
    await Promise.resolve();
    pending.shift()?.();
    await new Promise((r) => setTimeout(r, 0));
    pending.shift()?.();
    await gate.settled();
    expect(painted).toEqual([1, 5]);
    expect(most).toBe(1);
  });

  it('paints again after a failed paint and settles when nothing waits', async () => {
    const calls: string[] = [];
    let fail = true;
    const gate = new PaintGate(async () => {
      calls.push(fail ? 'failed' : 'painted');
      if (fail) {
        fail = false;
        throw new Error('evaluation refused');
      }
    });
    gate.request();
    await gate.settled();
    gate.request();
    await gate.settled();
    expect(calls).toEqual(['failed', 'painted']);
  });
});
