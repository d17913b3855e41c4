// Drawing at display frames only while what is drawn changes. A loop that
// asks for every frame keeps the page rendering sixty times a second
// however still the picture is, which a paused editor pays for in processor
// time (and a laptop in battery) for as long as it stays open. A burst runs
// from a wake until its drawing has stayed the same for a few frames, then
// asks for none until the next wake: whatever changes what is drawn wakes it.

// Frames without a change before the burst ends: enough for a change that
// settles over a few frames (a layout, a picture loading) to be drawn.
export const QUIET_FRAMES = 30;

export type FrameAsk = (run: () => void) => unknown;

export class FrameBurst {
  private running = false;
  private quiet = 0;

  // `draw` draws once and says whether anything it shows changed.
  constructor(
    private readonly draw: () => boolean,
    private readonly ask: FrameAsk = (run) => requestAnimationFrame(() => run()),
    private readonly quietFrames = QUIET_FRAMES,
  ) {}

  // Something drawn may have changed: drawn at the next frames.
  wake(): void {
    this.quiet = 0;
    if (this.running) return;
    this.running = true;
    this.ask(() => this.frame());
  }

  get active(): boolean {
    return this.running;
  }

  private frame(): void {
    let changed = false;
    try {
      changed = this.draw();
    } finally {
      // A drawing that threw is tried again at the next frame, as a loop's would be.
      this.quiet = changed ? 0 : this.quiet + 1;
      if (this.quiet >= this.quietFrames) this.running = false;
      else this.ask(() => this.frame());
    }
  }
}
