// Video frames for the preview. WebKitGTK's player cannot open an address of
// the program's media scheme, so each file is fed to a <video> through Media
// Source Extensions: its bytes are read in ranges from the media scheme and
// cut into fragments (recordings are fragmented already; proxies and
// imported files are plain MP4 with their index in the movie box).
//
// A file with an index is read where it is shown: a seek fetches only the
// group of pictures that holds the frame, so a jump to minute nine costs one
// group, not nine minutes of reading. A fragmented file has no index up
// front and is read from its start.
import { createFile, MP4BoxBuffer, type Movie } from 'mp4box';
import { fetchBytes } from '../../bridge';
import { buildFragment, SampleIndex } from './fragments';

const CHUNK_BYTES = 1 << 20;
// Fragments start at key frames and hold at least this many frames, so a
// seek needs little more than what is already parsed.
const SAMPLES_PER_FRAGMENT = 15;
// How far past the shown time the loader may run before it waits: the
// player's buffer has a quota, and a long file would overrun it.
const READ_AHEAD_S = 30;
const SEEK_LIMIT_MS = 5000;
// How often a seek that has ended is looked at until its picture is there.
const PICTURE_POLL_MS = 15;
// Groups of pictures the player keeps of an indexed file, by their bytes:
// around thirty seconds of a 720-line proxy, and still inside the player's
// quota for a heavy source.
const KEPT_BYTES = 64 << 20;
// Pictures a decoder may hold back before it gives out the one asked for:
// its reordering and its threads' pipeline.
const DECODER_DELAY = 16;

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

// How the player is given a file's edit list. An edit that starts the
// pictures a few frames in would need a negative timestamp offset, which puts
// the first pictures' decode times below zero: the player drops them and
// every picture up to the next key frame (the first group of pictures never
// showed). So the player keeps the file's own times and the source asks it
// for a time that far later instead; only a delay is given as the offset.
export function playerTiming(track: EditedTrack): { offset: number; lead: number } {
  const shift = editListOffset(track);
  return shift >= 0 ? { offset: shift, lead: 0 } : { offset: 0, lead: -shift };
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
  private opened = false; // the player took the media source once
  private wake: (() => void) | null = null;
  private giveUp: () => void = () => undefined;
  // An indexed file: its frames' places, and the groups of pictures handed
  // to the player (in use order, the latest last) with their byte counts.
  private index: SampleIndex | null = null;
  private trackId = -1;
  private readonly groups = new Map<number, { loaded: Promise<boolean>; bytes: number }>();
  private sequence = 1;
  // Seconds between a picture's time in the clip and in the player.
  private lead = 0;
  private buffering: Promise<unknown> = Promise.resolve();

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
      this.media.addEventListener(
        'sourceopen',
        () => {
          this.opened = true;
          this.load(resolve).catch(() => resolve(false));
        },
        { once: true },
      );
    });
  }

  // Whether the player gave the file up: a decoding or reading failure sets
  // its error and takes its media source away, after which no frame comes
  // and the engine refuses every question about the source's buffer. Only a
  // new player reads the file again.
  get failed(): boolean {
    return this.video.error !== null || (this.opened && this.media.readyState === 'closed' && !this.closed);
  }

  // Shows the frame at `seconds`; false when the file cannot be played, the
  // player failed or the frame did not come within the limit.
  async frameAt(seconds: number): Promise<boolean> {
    if (!(await this.ready) || this.closed || this.failed) return false;
    const v = this.video;
    const target = Math.max(0, seconds) + this.lead;
    this.nudge();
    if (this.index && !(await this.loadAround(target))) return false;
    if (Math.abs(v.currentTime - target) < 0.0005 && v.readyState >= HTMLMediaElement.HAVE_CURRENT_DATA && !v.seeking)
      return true;
    const limit = performance.now() + SEEK_LIMIT_MS;
    const seeked = new Promise<boolean>((resolve) => {
      const done = (ok: boolean) => {
        v.removeEventListener('seeked', onSeeked);
        v.removeEventListener('error', onError);
        clearTimeout(timer);
        resolve(ok);
      };
      const onSeeked = () => done(true);
      const onError = () => done(false);
      const timer = setTimeout(() => done(false), SEEK_LIMIT_MS);
      v.addEventListener('seeked', onSeeked);
      v.addEventListener('error', onError);
    });
    v.currentTime = target;
    if (!(await seeked)) return false;
    return this.pictureShown(limit);
  }

  // A busy machine's player can end its seek a moment before it has the
  // picture (its ready state still below the current frame's); the frame is
  // waited for then, within the seek's limit: a seek asked again at once
  // would start over and lag the same way.
  private async pictureShown(limit: number): Promise<boolean> {
    const v = this.video;
    while (v.readyState < HTMLMediaElement.HAVE_CURRENT_DATA || v.seeking) {
      if (this.closed || this.failed || performance.now() >= limit) return false;
      await new Promise((resolve) => setTimeout(resolve, PICTURE_POLL_MS));
    }
    return true;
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
      this.buffer = this.media.addSourceBuffer(chosen.type);
      const track = info.videoTracks.find((t) => t.id === chosen.id);
      if (track) {
        const timing = playerTiming(track);
        this.buffer.timestampOffset = timing.offset;
        this.lead = timing.lead;
      }
      if (info.duration && info.timescale) this.media.duration = info.duration / info.timescale + this.lead;
      file.setSegmentOptions(chosen.id, null, { nbSamples: SAMPLES_PER_FRAGMENT });
      const init = file.initializeSegmentation().buffer;
      const samples = info.isFragmented ? [] : file.getTrackSamplesInfo(chosen.id);
      if (track && samples.length > 0) {
        this.trackId = chosen.id;
        this.index = new SampleIndex(
          samples.map((x) => ({ offset: x.offset, size: x.size, dts: x.dts, cts: x.cts, duration: x.duration, isSync: x.is_sync })),
          track.timescale,
        );
        void this.append(init);
        return settle(true);
      }
      this.buffer.addEventListener('updateend', () => this.feed());
      this.push(init);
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
      // An indexed file is read group by group when shown.
      if (this.index) return;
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

  // The groups of pictures the frame at player time `seconds` needs are in
  // the player, and the one after it when the frame is late in its group,
  // so that playing on finds it there. False when one could not be read.
  private async loadAround(seconds: number): Promise<boolean> {
    const index = this.index!;
    const offset = this.buffer?.timestampOffset ?? 0;
    const sample = index.sampleAt(seconds - offset);
    if (sample < 0) return false;
    const needed = index.groupsFor(sample);
    const own = needed[needed.length - 1];
    const [first, end] = index.range(own);
    const next = own + 1 < index.groups.length ? own + 1 : -1;
    // The decoder holds back its last few pictures until more follow (or the
    // stream ends), so a frame near its group's end needs the next group.
    if (next >= 0 && end - sample <= DECODER_DELAY) needed.push(next);
    const ahead = next >= 0 && !needed.includes(next) && sample - first > (end - first) / 2;
    for (let attempt = 0; attempt < 2; attempt += 1) {
      if (!(await Promise.all(needed.map((g) => this.group(g, needed)))).every(Boolean)) return false;
      if (ahead) void this.group(next, [...needed, next]);
      if (this.holds(seconds)) return true;
      // Gone from the player meanwhile (its own eviction): read it again.
      for (const g of needed) this.groups.delete(g);
    }
    return false;
  }

  private holds(seconds: number): boolean {
    // A failed player's buffer is no longer its source's: the engine throws
    // on its ranges (InvalidStateError) rather than answer.
    if (!this.buffer || this.failed) return false;
    const ranges = this.buffer.buffered;
    // The player's ranges are rounded; half a millisecond is well inside a frame.
    for (let i = 0; i < ranges.length; i += 1) if (ranges.start(i) - 0.0005 <= seconds && seconds < ranges.end(i)) return true;
    return false;
  }

  // Group `g` handed to the player once; `keep` are not evicted to make room.
  private group(g: number, keep: number[]): Promise<boolean> {
    const known = this.groups.get(g);
    if (known) {
      this.groups.delete(g);
      this.groups.set(g, known);
      return known.loaded;
    }
    const index = this.index!;
    const [from, to] = index.bytes(g);
    const entry = { loaded: Promise.resolve(false), bytes: to - from };
    entry.loaded = (async () => {
      const data = await this.read(from, to);
      if (!data || this.closed) return false;
      const [a, b] = index.range(g);
      const fragment = buildFragment(this.trackId, this.sequence++, index, a, b, data, from);
      await this.evict(keep);
      if (!(await this.append(fragment.buffer as ArrayBuffer))) return false;
      // After the last group the stream ends, so the decoder gives out its
      // last pictures; a later append opens it again.
      if (g === index.groups.length - 1) await this.end();
      return true;
    })().catch(() => false);
    entry.loaded.then((ok) => {
      if (!ok && this.groups.get(g) === entry) this.groups.delete(g);
    });
    this.groups.set(g, entry);
    return entry.loaded;
  }

  // The file's bytes [from, to): the media scheme answers a range in
  // pieces of at most a few megabytes, so a long one is asked for again
  // from where the last answer ended.
  private async read(from: number, to: number): Promise<Uint8Array | null> {
    const out = new Uint8Array(to - from);
    let at = from;
    while (at < to && !this.closed) {
      const { reply, body } = await fetchBytes(this.url, { Range: `bytes=${at}-${to - 1}` });
      if (!reply.ok) return null;
      let bytes = new Uint8Array(body);
      // A server that ignores the range sends the whole file.
      if (reply.status === 200) bytes = bytes.subarray(at, to);
      if (bytes.byteLength === 0) return null;
      out.set(bytes.subarray(0, to - at), at - from);
      at += bytes.byteLength;
    }
    return at >= to ? out : null;
  }

  // Takes the least recently shown groups out of the player until what it
  // holds fits the budget.
  private async evict(keep: number[]): Promise<void> {
    const index = this.index!;
    const offset = this.buffer?.timestampOffset ?? 0;
    let total = 0;
    for (const entry of this.groups.values()) total += entry.bytes;
    for (const [g, entry] of [...this.groups]) {
      if (total <= KEPT_BYTES) break;
      if (keep.includes(g)) continue;
      this.groups.delete(g);
      total -= entry.bytes;
      // A millisecond early at both ends (well under a frame at any rate):
      // the player rounds the times it is given, and an end that fell past
      // the next group's key frame would take that frame and leave the whole
      // next group undecodable.
      const [start, end] = index.span(g);
      await this.change((sb) => sb.remove(Math.max(0, start + offset - 0.001), end + offset - 0.001));
    }
  }

  private end(): Promise<unknown> {
    this.buffering = this.buffering.then(() => {
      if (this.closed || this.media.readyState !== 'open' || this.buffer?.updating) return;
      try {
        this.media.endOfStream();
      } catch {
        // Closed meanwhile.
      }
    });
    return this.buffering;
  }

  private append(bytes: ArrayBuffer): Promise<boolean> {
    return this.change((sb) => sb.appendBuffer(bytes));
  }

  // One change of the player's buffer at a time, each waited for.
  private change(act: (sb: SourceBuffer) => void): Promise<boolean> {
    const done = this.buffering.then(
      () =>
        new Promise<boolean>((resolve) => {
          const sb = this.buffer;
          // An ended stream opens again with the next change.
          if (!sb || this.closed || this.media.readyState === 'closed') return resolve(false);
          const finish = (ok: boolean) => {
            sb.removeEventListener('updateend', onEnd);
            sb.removeEventListener('error', onError);
            resolve(ok);
          };
          const onEnd = () => finish(true);
          const onError = () => finish(false);
          sb.addEventListener('updateend', onEnd);
          sb.addEventListener('error', onError);
          try {
            act(sb);
          } catch {
            finish(false);
          }
        }),
    );
    this.buffering = done;
    return done;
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
