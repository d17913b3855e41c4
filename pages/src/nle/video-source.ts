// Video frames for the preview. WebKitGTK's player cannot open an address of
// the program's media scheme, so each file is fed to a <video> through Media
// Source Extensions: its bytes are read in ranges from the media scheme and
// cut into fragments by mp4box (recordings are fragmented already; proxies
// and imported files are plain MP4 with their index in front).
import { createFile, MP4BoxBuffer, type Movie } from 'mp4box';

const CHUNK_BYTES = 1 << 20;
// Fragments start at key frames and hold at least this many frames, so a
// seek needs little more than what is already parsed.
const SAMPLES_PER_FRAGMENT = 15;
// How far past the shown time the loader may run before it waits: the
// player's buffer has a quota, and a long file would overrun it.
const READ_AHEAD_S = 30;
const SEEK_LIMIT_MS = 5000;

// The total length named by a Content-Range reply ("bytes 0-1023/4096").
export function contentRangeTotal(header: string | null): number | null {
  const m = header ? /\/(\d+)\s*$/.exec(header) : null;
  return m ? Number(m[1]) : null;
}

// The player's type for the file's first video track, or null when the file
// has none or the player cannot decode it.
export function videoTypeOf(info: Pick<Movie, 'videoTracks'>, supported: (type: string) => boolean): { id: number; type: string } | null {
  for (const track of info.videoTracks ?? []) {
    const type = `video/mp4; codecs="${track.codec}"`;
    if (supported(type)) return { id: track.id, type };
  }
  return null;
}

interface EditedTrack {
  edits?: { segment_duration: number; media_time: number }[];
  timescale: number;
  movie_timescale: number;
}

// Seconds to add to a track's sample times so that the player shows them
// where the file's edit list puts them: an encoder with reordered frames
// starts the pictures' times a few frames in and an edit takes that back
// (FFmpeg's H.264 proxies start two frames in), and an empty first edit
// delays the track. The fragments cut from the file carry the raw times,
// so without this every frame would show that much early.
export function editListOffset(track: EditedTrack): number {
  let delay = 0;
  for (const edit of track.edits ?? []) {
    if (edit.media_time === -1) {
      if (track.movie_timescale > 0) delay += edit.segment_duration / track.movie_timescale;
      continue;
    }
    return track.timescale > 0 ? delay - edit.media_time / track.timescale : delay;
  }
  return delay;
}

// The player's time for a source time in whole microseconds. Frame starts
// are kept floored to the microsecond, so most of them fall a fraction of a
// microsecond before the frame's real start, and the player would show the
// frame before. A few microseconds in lands inside the intended frame and is
// far from the next one at any frame rate.
const INSIDE_FRAME_US = 5;
export function playerSeconds(sourceTimeUs: number): number {
  return (Math.max(0, sourceTimeUs) + INSIDE_FRAME_US) / 1e6;
}

export class VideoSource {
  readonly video: HTMLVideoElement;
  readonly ready: Promise<boolean>;
  private readonly media = new MediaSource();
  private buffer: SourceBuffer | null = null;
  private readonly pending: ArrayBuffer[] = [];
  private fed = false; // every fragment handed to the player
  private closed = false;
  private wake: (() => void) | null = null;
  private giveUp: () => void = () => undefined;

  constructor(
    readonly url: string,
    host: HTMLElement,
  ) {
    this.video = document.createElement('video');
    this.video.muted = true;
    this.video.preload = 'auto';
    this.video.className = 'nle-video-source';
    this.video.setAttribute('aria-hidden', 'true');
    host.appendChild(this.video);
    this.video.src = URL.createObjectURL(this.media);
    this.ready = new Promise<boolean>((resolve) => {
      this.giveUp = () => resolve(false);
      this.media.addEventListener('sourceopen', () => this.load(resolve).catch(() => resolve(false)), { once: true });
    });
  }

  // Shows the frame at `seconds`; false when the file cannot be played or
  // the frame did not come within the limit.
  async frameAt(seconds: number): Promise<boolean> {
    if (!(await this.ready) || this.closed) return false;
    const v = this.video;
    const target = Math.max(0, seconds);
    this.nudge();
    if (Math.abs(v.currentTime - target) < 0.0005 && v.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && !v.seeking)
      return true;
    const seeked = new Promise<boolean>((resolve) => {
      const done = (ok: boolean) => {
        v.removeEventListener('seeked', onSeeked);
        clearTimeout(timer);
        resolve(ok);
      };
      const onSeeked = () => done(true);
      const timer = setTimeout(() => done(false), SEEK_LIMIT_MS);
      v.addEventListener('seeked', onSeeked);
    });
    v.currentTime = target;
    if (!(await seeked)) return false;
    return v.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA;
  }

  close(): void {
    this.closed = true;
    this.giveUp();
    this.nudge();
    URL.revokeObjectURL(this.video.src);
    this.video.removeAttribute('src');
    this.video.load();
    this.video.remove();
  }

  private nudge(): void {
    const wake = this.wake;
    this.wake = null;
    wake?.();
  }

  private async load(resolve: (ok: boolean) => void): Promise<void> {
    const file = createFile();
    let settled = false;
    const settle = (ok: boolean) => {
      if (!settled) resolve(ok);
      settled = true;
    };
    let trackId = -1;
    file.onError = () => settle(false);
    file.onReady = (info) => {
      const chosen = videoTypeOf(info, (type) => MediaSource.isTypeSupported(type));
      if (!chosen) return settle(false);
      trackId = chosen.id;
      if (info.duration && info.timescale) this.media.duration = info.duration / info.timescale;
      this.buffer = this.media.addSourceBuffer(chosen.type);
      const track = info.videoTracks.find((t) => t.id === chosen.id);
      if (track) this.buffer.timestampOffset = editListOffset(track);
      this.buffer.addEventListener('updateend', () => this.feed());
      file.setSegmentOptions(chosen.id, null, { nbSamples: SAMPLES_PER_FRAGMENT });
      this.push(file.initializeSegmentation().buffer);
      file.start();
      settle(true);
    };
    file.onSegment = (_id, _user, bytes, nextSample) => {
      this.push(bytes);
      // What has been cut out is the player's now; mp4box need not keep it.
      if (trackId >= 0) file.releaseUsedSamples(trackId, nextSample);
    };

    // mp4box says where it wants to read next: past the index at first, then
    // back at the samples once it knows where they lie (a file whose index
    // comes last is read twice). The bound keeps a damaged file from looping.
    let offset = 0;
    let size = Number.POSITIVE_INFINITY;
    let read = 0;
    while (offset < size && !this.closed && read <= 3 * size) {
      const reply = await fetch(this.url, { headers: { Range: `bytes=${offset}-${offset + CHUNK_BYTES - 1}` } });
      if (!reply.ok) throw new Error(`media read failed: ${reply.status}`);
      const bytes = await reply.arrayBuffer();
      if (reply.status === 200) size = bytes.byteLength;
      else size = contentRangeTotal(reply.headers.get('Content-Range')) ?? size;
      if (bytes.byteLength === 0) break;
      read += bytes.byteLength;
      const next = file.appendBuffer(MP4BoxBuffer.fromArrayBuffer(bytes, offset));
      offset = Number.isFinite(next) && next !== offset ? next : offset + bytes.byteLength;
      await this.roomToRead();
    }
    file.flush();
    settle(false); // no-op once the file was found playable
    await this.drained();
    if (!this.closed && this.media.readyState === 'open' && this.buffer && !this.buffer.updating) {
      try {
        this.media.endOfStream();
      } catch {
        // The player was closed meanwhile.
      }
    }
  }

  private push(bytes: ArrayBuffer): void {
    this.pending.push(bytes);
    this.feed();
  }

  private feed(): void {
    const sb = this.buffer;
    if (!sb || sb.updating || this.closed) return;
    const next = this.pending.shift();
    if (!next) {
      this.fed = true;
      this.nudge();
      return;
    }
    this.fed = false;
    try {
      sb.appendBuffer(next);
    } catch (error) {
      // Over the quota: drop what lies well behind the shown frame and try
      // this fragment again once that is done.
      if (error instanceof DOMException && error.name === 'QuotaExceededError' && sb.buffered.length > 0) {
        this.pending.unshift(next);
        const behind = this.video.currentTime - 2;
        if (behind > sb.buffered.start(0)) sb.remove(sb.buffered.start(0), behind);
        else setTimeout(() => this.feed(), 250);
      }
    }
  }

  private bufferedAhead(): number {
    const sb = this.buffer;
    if (!sb || sb.buffered.length === 0) return 0;
    return sb.buffered.end(sb.buffered.length - 1) - this.video.currentTime;
  }

  private async roomToRead(): Promise<void> {
    while (!this.closed && (this.pending.length > 4 || this.bufferedAhead() > READ_AHEAD_S)) {
      await new Promise<void>((resolve) => {
        this.wake = resolve;
        setTimeout(resolve, 250);
      });
    }
  }

  private async drained(): Promise<void> {
    while (!this.closed && !(this.fed && this.pending.length === 0 && !this.buffer?.updating)) {
      await new Promise<void>((resolve) => {
        this.wake = resolve;
        setTimeout(resolve, 100);
      });
    }
  }
}

// One player per layer slot: two clips of one file shown at once need two
// players, each at its own time.
export class VideoSources {
  private readonly sources = new Map<number, VideoSource>();

  constructor(private readonly host: HTMLElement) {}

  // The player of layer slot `slot` for `url`; a slot that showed another
  // file (another clip, or the source before its proxy) lets that one go.
  get(url: string, slot: number): VideoSource {
    let source = this.sources.get(slot);
    if (source && source.url !== url) {
      source.close();
      source = undefined;
    }
    if (!source) {
      source = new VideoSource(url, this.host);
      this.sources.set(slot, source);
    }
    return source;
  }

  close(): void {
    for (const s of this.sources.values()) s.close();
    this.sources.clear();
  }
}
