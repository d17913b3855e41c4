// The page's own count of playback's frames: the frames of the sequence the
// playhead passed while playing (each was due on screen) and those of them
// the preview painted, exact or simplified. Counted from the latest start of
// playing, so a dropped frame is one due and never painted.
export interface PlayedFrames {
  due: number;
  painted: number;
  exact: number;
}

export class PlaybackFrames {
  private readonly dueFrames = new Set<number>();
  private readonly paintedFrames = new Set<number>();
  private readonly exactFrames = new Set<number>();
  private last: number | null = null;

  // Playing starts at this frame: the counts begin again.
  start(frame: number): void {
    this.dueFrames.clear();
    this.paintedFrames.clear();
    this.exactFrames.clear();
    this.last = null;
    this.pass(frame);
  }

  // The playhead reached this frame: it and every frame between it and the
  // last one reached were due.
  pass(frame: number): void {
    const from = this.last ?? frame;
    const step = frame >= from ? 1 : -1;
    for (let f = from; f !== frame + step; f += step) this.dueFrames.add(f);
    this.last = frame;
  }

  // The preview painted this frame while playing.
  painted(frame: number, exact: boolean): void {
    if (!this.dueFrames.has(frame)) return;
    this.paintedFrames.add(frame);
    if (exact) this.exactFrames.add(frame);
  }

  counts(): PlayedFrames {
    return { due: this.dueFrames.size, painted: this.paintedFrames.size, exact: this.exactFrames.size };
  }
}
