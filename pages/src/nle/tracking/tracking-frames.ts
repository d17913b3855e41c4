// The pictures of a clip's frames for a tracking run, read one by one from
// a player of the clip's file. A busy machine can keep the player past its
// seek limit, most often on the first picture while its decoder starts, or
// make the player give the file up altogether (its decoder failed: the
// engine then takes its media source away, and anything asked of it after
// that is refused). A run reads every frame of a clip, so a frame is asked
// again, and a player that gave up is put aside for a new one: a slow
// machine gives the run's result later, not a failure.
import type { VideoSource } from '../preview/video-source';

// What a run needs of a player.
export type FramePlayer = Pick<VideoSource, 'frameAt' | 'video' | 'close'>;

// Asks of one frame from one player before the run gives up on that player.
export const FRAME_TRIES = 3;
// Players a run opens for one frame: the first and those replacing it.
export const PLAYER_TRIES = 3;

export async function frameShown(source: Pick<VideoSource, 'frameAt'>, seconds: number): Promise<boolean> {
  for (let tried = 0; tried < FRAME_TRIES; tried++) if (await source.frameAt(seconds)) return true;
  return false;
}

// The picture a player shows now, as the tracker takes it; null when it
// shows none (a file without video).
export type Grab = (video: HTMLVideoElement) => ImageData | null;

export type FrameRead = { image: ImageData } | { image: null; cause: 'unreadable' | 'noPicture' };

export class ClipFrames {
  private player: FramePlayer;

  constructor(
    private readonly open: () => FramePlayer,
    private readonly grab: Grab,
  ) {
    this.player = open();
  }

  // The picture of the frame at `seconds` of the file.
  async read(seconds: number): Promise<FrameRead> {
    for (let players = 1; ; players++) {
      try {
        if (await frameShown(this.player, seconds)) {
          const image = this.grab(this.player.video);
          return image ? { image } : { image: null, cause: 'noPicture' };
        }
      } catch {
        // The engine refused a call: the player gave the file up between a
        // look at it and the call, or the picture's pixels could not be
        // copied. Another try, from a new player, reads the frame.
      }
      if (players >= PLAYER_TRIES) return { image: null, cause: 'unreadable' };
      // A player that gave up, or that kept missing the frame: a new one
      // starts its decoder afresh.
      this.player.close();
      this.player = this.open();
    }
  }

  close(): void {
    this.player.close();
  }
}
