// One preview paint at a time, the newest ask painted next. A paint waits on
// the frame's evaluation and its video picture, which together take longer
// than a display frame; while playing, every display frame asks again, so a
// paint abandoned for each newer ask would never reach the screen. Asks made
// while a paint runs fold into one paint of the latest state after it.
export class PaintGate {
  private running = false;
  private again = false;
  private idle: Promise<void> = Promise.resolve();

  constructor(private readonly paint: () => Promise<void>) {}

  // Starts a paint now, or once the running one has ended.
  request(): void {
    if (this.running) {
      this.again = true;
      return;
    }
    this.running = true;
    this.idle = this.run();
  }

  // Whether a newer state waits for the running paint to end.
  get pending(): boolean {
    return this.again;
  }

  // Settles once no paint runs and none is waiting.
  settled(): Promise<void> {
    return this.idle;
  }

  private async run(): Promise<void> {
    do {
      this.again = false;
      try {
        await this.paint();
      } catch {
        // A failed paint leaves the last picture; the next ask tries again.
      }
    } while (this.again);
    this.running = false;
  }
}
