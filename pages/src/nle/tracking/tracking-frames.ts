// The pictures of a clip's frames for a tracking run, read one by one from
// a player of the clip's file. A busy machine can keep the player past its
// seek limit, most often on the first picture while its decoder starts, or
// make the player give the file up altogether (its decoder failed: the
// engine then takes its media source away, and anything asked of it after
// that is refused), or make it show a frame as its decoder's stand-in. A
// run reads every frame of a clip, so a frame is asked again, and a player
// that gave up or showed a stand-in is put aside for a new one: a slow
// machine gives the run's result later, not a failure, nor a wrong one.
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

// Whether a picture is the decoder's stand-in for a frame it decoded
// without the earlier frames of its group: one middle gray in every pixel.
// A busy machine's player gives that now and then for a frame it was asked
// for, and a tracker given it would lose the point on it; a new player,
// decoding the group afresh, shows the frame itself.
export function standIn(image: ImageData): boolean {
  const d = image.data;
  const [r, g, b] = [d[0], d[1], d[2]];
  if (d.length < 4 || Math.abs(r - 128) > 8 || Math.abs(g - r) > 2 || Math.abs(b - r) > 2) return false;
  for (let i = 4; i < d.length; i += 4) if (d[i] !== r || d[i + 1] !== g || d[i + 2] !== b) return false;
  return true;
}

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
    // A stand-in picture, kept in case every player shows the frame so:
    // then that is the frame's own picture.
    let gray: ImageData | null = null;
    for (let players = 1; ; players++) {
      try {
        if (await frameShown(this.player, seconds)) {
          const image = this.grab(this.player.video);
          if (!image) return { image: null, cause: 'noPicture' };
          if (!standIn(image)) return { image };
          gray = image;
        }
      } catch {
        // The engine refused a call: the player gave the file up between a
        // look at it and the call, or the picture's pixels could not be
        // copied. Another try, from a new player, reads the frame.
      }
      if (players >= PLAYER_TRIES) return gray ? { image: gray } : { image: null, cause: 'unreadable' };
      // A player that gave up, kept missing the frame or showed a stand-in
      // for it: a new one starts its decoder afresh.
      this.player.close();
      this.player = this.open();
    }
  }

  close(): void {
    this.player.close();
  }
}
