// Playing's frames asked of the program ahead of the playhead: two asks
// under way at a time, started in the order the frames play, each frame
// asked once, and nothing asked for a playhead that has moved on or a play
// that has stopped.
import { describe, expect, it } from 'vitest';
import { FramesAhead, SKIPPED } from '../src/nle/preview/frames-ahead';

// Every promise settled that can be: the chain's steps run as microtasks.
const settled = () => new Promise<void>((resolve) => setTimeout(resolve, 0));

// An ask the test answers by hand, so that what is under way can be seen.
function program() {
  const asked: number[] = [];
  const open = new Map<number, (frame: string | null) => void>();
  let running = 0;
  let most = 0;
  const ask = (index: number) =>
    new Promise<string | null>((resolve) => {
      asked.push(index);
      running += 1;
      most = Math.max(most, running);
      open.set(index, (frame) => {
        running -= 1;
        open.delete(index);
        resolve(frame);
      });
    });
  const answer = async (index: number, frame: string | null = `frame ${index}`) => {
    const settle = open.get(index);
    if (!settle) throw new Error(`frame ${index} is not asked`);
    settle(frame);
    // Let the chain send the next ask.
    await settled();
  };
  return { asked, ask, answer, most: () => most };
}


describe('FramesAhead', () => {
  it('asks the frames after the one due, two under way at a time and in order, and answers the next from them', async () => {
    const p = program();
    const ahead = new FramesAhead<string>(2);
    const first = ahead.take('doc@1', 10, 100, p.ask);
    await settled();
    // The next frame's ask is sent while the due one is drawn.
    expect(p.asked).toEqual([10, 11]);
    await p.answer(10);
    expect(await first).toBe('frame 10');
    expect(p.asked).toEqual([10, 11, 12]);
    await p.answer(11);
    await p.answer(12);
    expect(p.asked).toEqual([10, 11, 12]);
    // Frame 11 is due: it is here already, and frame 13 is asked.
    expect(await ahead.take('doc@1', 11, 100, p.ask)).toBe('frame 11');
    await settled();
    expect(p.asked).toEqual([10, 11, 12, 13]);
    expect(p.most()).toBe(2);
  });

  it('never has more than two asks under way however far ahead it asks', async () => {
    const p = program();
    const ahead = new FramesAhead<string>(6);
    void ahead.take('doc@1', 0, 100, p.ask);
    await settled();
    expect(p.asked).toEqual([0, 1]);
    for (let i = 0; i < 6; i += 1) await p.answer(i);
    expect(p.asked).toEqual([0, 1, 2, 3, 4, 5, 6]);
    expect(p.most()).toBe(2);
  });

  it('never asks past the last frame, nor ahead where the next frame is not known', async () => {
    const p = program();
    const ahead = new FramesAhead<string>(3);
    const due = ahead.take('doc@1', 98, 99, p.ask);
    await settled();
    await p.answer(98);
    await p.answer(99);
    expect(await due).toBe('frame 98');
    expect(p.asked).toEqual([98, 99]);
    const alone = new FramesAhead<string>(3);
    const fast = alone.take('doc@1', 40, 40, p.ask);
    await settled();
    await p.answer(40);
    expect(await fast).toBe('frame 40');
    await settled();
    expect(p.asked).toEqual([98, 99, 40]);
  });

  it('skips the frames the playhead passed before they were asked, and asks the due one next', async () => {
    const p = program();
    const ahead = new FramesAhead<string>(3);
    void ahead.take('doc@1', 10, 100, p.ask);
    await settled();
    // Slow answers: the playhead reaches frame 13 meanwhile.
    const late = ahead.take('doc@1', 13, 100, p.ask);
    await p.answer(10);
    // Frame 12, passed, is never asked; 13 goes before the frames after it.
    expect(p.asked).toEqual([10, 11, 13]);
    await p.answer(13);
    expect(await late).toBe('frame 13');
    await p.answer(11);
    await p.answer(14);
    await p.answer(15);
    await p.answer(16);
    expect(p.asked).toEqual([10, 11, 13, 14, 15, 16]);
  });

  it('asks anew for an edited document and asks nothing once playing stops', async () => {
    const p = program();
    const ahead = new FramesAhead<string>(2);
    void ahead.take('doc@1', 10, 100, p.ask);
    await settled();
    expect(p.asked).toEqual([10, 11]);
    const edited = ahead.take('doc@2', 20, 100, p.ask);
    // Frame 12 of the document before was never sent: the edited one's go first.
    await p.answer(10);
    await p.answer(11);
    expect(p.asked).toEqual([10, 11, 20, 21]);
    await p.answer(20, 'edited 20');
    expect(await edited).toBe('edited 20');
    const queued = ahead.take('doc@2', 21, 100, p.ask);
    ahead.clear();
    await p.answer(21);
    expect(await queued).toBe('frame 21');
    await p.answer(22);
    await settled();
    // Frame 23 was queued behind 21 and 22: playing stopped first.
    expect(p.asked).toEqual([10, 11, 20, 21, 22]);
    const again = ahead.take('doc@2', 30, 100, p.ask);
    await settled();
    expect(p.asked).toEqual([10, 11, 20, 21, 22, 30, 31]);
    await p.answer(30);
    expect(await again).toBe('frame 30');
  });

  it('gives a frame the program did not draw as none, and a frame no longer wanted as skipped', async () => {
    const p = program();
    const ahead = new FramesAhead<string>(2);
    const none = ahead.take('doc@1', 5, 100, p.ask);
    await settled();
    await p.answer(5, null);
    expect(await none).toBeNull();
    // Frames 6 and 7 under way; 8 waits, and the playhead passes it.
    const held = ahead.take('doc@1', 8, 100, p.ask);
    const passed = ahead.take('doc@1', 10, 100, p.ask);
    await p.answer(6);
    expect(await held).toBe(SKIPPED);
    await p.answer(7);
    await p.answer(10);
    expect(await passed).toBe('frame 10');
    expect(p.asked).toEqual([5, 6, 7, 10, 11, 12]);
  });
});
