// Playing, the preview's frames are asked of the program ahead of the
// playhead: a round trip to the program (its main loop, the reply's copy)
// takes 10 to 40 ms, now and then more, against a frame's 33 ms at 30 fps,
// so a frame asked only once it is due is often late and the next one is
// then never painted. Asked a few frames early, a slow round trip is hidden
// behind the frames already on their way. Two asks are under way at a
// time, started in the order the frames play (the order the program draws
// them ahead in): on a busy machine one round trip alone took longer than
// a frame, and each played frame was shown two or three frames after its
// sound; with the next ask already sent, its trip overlaps the program's
// drawing and the page's taking of the one before.
const UNDER_WAY = 2;

interface Queued<T> {
  index: number;
  generation: number;
  ask: (index: number) => Promise<T | null>;
  settle: (answer: Promise<Ahead<T>> | Ahead<T>) => void;
}

// What a frame asked ahead turned out to be no longer wanted for: the
// playhead passed it, or the document, the size or the play changed.
export const SKIPPED = 'skipped';
export type Ahead<T> = T | null | typeof SKIPPED;

export class FramesAhead<T> {
  private readonly held = new Map<number, Promise<Ahead<T>>>();
  // Asks not sent yet, in play order, and the number under way.
  private readonly waiting: Queued<T>[] = [];
  private running = 0;
  // What the frames held were asked for (document, sequence, size), one
  // count on for each change of it or stop of playing, and the frame the
  // playhead last reached: frames before it are not asked any more.
  private state = '';
  private generation = 0;
  private floor = 0;

  constructor(private readonly depth: number) {}

  // Frame `index` of `state`, and the frames after it up to `last` asked
  // behind it; `last` equal to `index` asks none ahead (playing backwards
  // or faster than the frame rate, where the next frame is not known).
  take(state: string, index: number, last: number, ask: (index: number) => Promise<T | null>): Promise<Ahead<T>> {
    if (state !== this.state) {
      this.clear();
      this.state = state;
    }
    this.floor = index;
    for (const i of [...this.held.keys()]) if (i < index || i > last) this.held.delete(i);
    const wanted = this.held.get(index) ?? this.queue(index, ask);
    this.held.delete(index);
    for (let i = index + 1; i <= Math.min(last, index + this.depth); i += 1)
      if (!this.held.has(i)) this.held.set(i, this.queue(i, ask));
    return wanted;
  }

  // Playing stopped: nothing held is wanted, and no ask still queued is sent.
  clear(): void {
    this.held.clear();
    this.state = '';
    this.generation += 1;
  }

  private queue(index: number, ask: (index: number) => Promise<T | null>): Promise<Ahead<T>> {
    const asked = new Promise<Ahead<T>>((settle) => this.waiting.push({ index, generation: this.generation, ask, settle }));
    this.send();
    return asked;
  }

  // Sends the next asks while fewer than UNDER_WAY are out; an ask whose
  // frame the playhead passed, or of a play since changed, is skipped.
  private send(): void {
    while (this.running < UNDER_WAY && this.waiting.length > 0) {
      const next = this.waiting.shift()!;
      if (next.generation !== this.generation || next.index < this.floor) {
        next.settle(SKIPPED);
        continue;
      }
      this.running += 1;
      const asked = Promise.resolve().then(() => next.ask(next.index));
      next.settle(asked);
      const done = () => {
        this.running -= 1;
        this.send();
      };
      asked.then(done, done);
    }
  }
}
