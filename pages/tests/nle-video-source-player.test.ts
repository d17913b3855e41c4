// The preview's player over a real file as a busy machine's engine plays
// it: FFmpeg writes a three-second H.264 clip with its index last (as an
// import is), mp4box reads it and its groups of pictures go to a stand-in
// player. That player ends a seek before it has the picture (its ready
// state comes up a while after `seeked`, with no event, as a decoder thread
// that is late), or gives the file up at a seek (a decoding failure: its
// error set, its media source taken away and its buffer's ranges refused
// with an InvalidStateError, as WebKit does).
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { afterAll, beforeAll, describe, expect, it } from 'vitest';
import { VideoSource } from '../src/nle/preview/video-source';
import { frameShown } from '../src/nle/tracking/tracking-run';

const HAVE_METADATA = 1, HAVE_CURRENT_DATA = 2, HAVE_ENOUGH_DATA = 4;

interface Behaviour {
  lagMs: number; // from `seeked` to the picture
  failAtSeek: number; // the seek at which the player gives the file up; 0 never
}
let behaviour: Behaviour = { lagMs: 0, failAtSeek: 0 };

class StandInBuffer extends EventTarget {
  updating = false;
  timestampOffset = 0;
  removed = false;
  private appended = 0;
  constructor(private readonly media: StandInMediaSource) {
    super();
  }
  get buffered() {
    if (this.removed) throw new DOMException('The object is in an invalid state.', 'InvalidStateError');
    // The first append is the file's set-up; the player holds the clip once a group has come.
    const end = this.appended > 1 ? this.media.duration : 0;
    return { length: end > 0 ? 1 : 0, start: () => 0, end: () => end };
  }
  appendBuffer(_bytes: ArrayBuffer): void {
    this.change(() => this.appended++);
  }
  remove(_from: number, _to: number): void {
    this.change(() => undefined);
  }
  private change(act: () => void): void {
    if (this.removed || this.updating) throw new DOMException('The object is in an invalid state.', 'InvalidStateError');
    if (this.media.readyState === 'ended') this.media.readyState = 'open';
    this.updating = true;
    setTimeout(() => {
      act();
      this.updating = false;
      this.dispatchEvent(new Event('updateend'));
    }, 1);
  }
}

class StandInMediaSource extends EventTarget {
  static isTypeSupported = (type: string) => type.includes('avc1');
  readyState: 'closed' | 'open' | 'ended' = 'closed';
  duration = NaN;
  buffers: StandInBuffer[] = [];
  addSourceBuffer(_type: string): StandInBuffer {
    if (this.readyState !== 'open') throw new DOMException('The object is in an invalid state.', 'InvalidStateError');
    const b = new StandInBuffer(this);
    this.buffers.push(b);
    return b;
  }
  endOfStream(): void {
    if (this.readyState !== 'open') throw new DOMException('The object is in an invalid state.', 'InvalidStateError');
    this.readyState = 'ended';
  }
  detach(): void {
    this.readyState = 'closed';
    for (const b of this.buffers) b.removed = true;
    this.dispatchEvent(new Event('sourceclose'));
  }
}

const sources = new Map<string, StandInMediaSource>();

class StandInVideo extends EventTarget {
  readyState = 0;
  seeking = false;
  error: { code: number; message: string } | null = null;
  videoWidth = 64;
  videoHeight = 64;
  muted = false;
  preload = '';
  className = '';
  seeks = 0;
  private time = 0;
  private media: StandInMediaSource | null = null;
  private readonly behaviour = behaviour;
  set src(url: string) {
    this.media = sources.get(url) ?? null;
    setTimeout(() => {
      if (!this.media) return;
      this.media.readyState = 'open';
      this.readyState = HAVE_METADATA;
      this.media.dispatchEvent(new Event('sourceopen'));
    }, 1);
  }
  get src(): string {
    return '';
  }
  get currentTime(): number {
    return this.time;
  }
  set currentTime(t: number) {
    this.time = t;
    this.seeking = true;
    this.readyState = HAVE_METADATA;
    const seek = ++this.seeks;
    setTimeout(() => {
      if (seek === this.behaviour.failAtSeek) return this.fail();
      if (seek !== this.seeks || this.error) return;
      this.seeking = false;
      this.dispatchEvent(new Event('seeked'));
      const shown = () => seek === this.seeks && !this.error && (this.readyState = HAVE_ENOUGH_DATA);
      if (this.behaviour.lagMs > 0) setTimeout(shown, this.behaviour.lagMs);
      else shown();
    }, 2);
  }
  private fail(): void {
    this.error = { code: 3, message: 'PIPELINE_ERROR_DECODE' };
    this.seeking = false;
    this.media?.detach();
    this.dispatchEvent(new Event('error'));
  }
  setAttribute(): void {}
  removeAttribute(): void {}
  load(): void {}
  remove(): void {}
}

const saved: Record<string, unknown> = {};
let file: Uint8Array;

beforeAll(() => {
  const dir = mkdtempSync(join(tmpdir(), 'nle-player-'));
  const path = join(dir, 'clip.mp4');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=64x64:rate=30:duration=3',
    '-c:v', 'libx264', '-preset', 'ultrafast', '-g', '30', '-pix_fmt', 'yuv420p', path]);
  expect(made.status, made.stderr.toString()).toBe(0);
  file = new Uint8Array(readFileSync(path));
  const g = globalThis as Record<string, unknown>;
  for (const k of ['document', 'MediaSource', 'HTMLMediaElement', 'fetch']) saved[k] = g[k];
  saved.createObjectURL = URL.createObjectURL;
  saved.revokeObjectURL = URL.revokeObjectURL;
  let made_ = 0;
  URL.createObjectURL = ((m: StandInMediaSource) => {
    const url = `blob:stand-in/${++made_}`;
    sources.set(url, m);
    return url;
  }) as unknown as typeof URL.createObjectURL;
  URL.revokeObjectURL = () => undefined;
  g.document = { createElement: () => new StandInVideo() };
  g.MediaSource = StandInMediaSource;
  g.HTMLMediaElement = { HAVE_NOTHING: 0, HAVE_METADATA, HAVE_CURRENT_DATA, HAVE_FUTURE_DATA: 3, HAVE_ENOUGH_DATA };
  // The media scheme: ranges of the file.
  g.fetch = async (_url: string, init?: { headers?: Record<string, string> }) => {
    const m = /bytes=(\d+)-(\d+)/.exec(init?.headers?.Range ?? '');
    const from = m ? Number(m[1]) : 0;
    const to = Math.min(file.length - 1, m ? Number(m[2]) : file.length - 1);
    return new Response(file.slice(from, to + 1), { status: 206, headers: { 'Content-Range': `bytes ${from}-${to}/${file.length}` } });
  };
});

afterAll(() => {
  const g = globalThis as Record<string, unknown>;
  for (const k of ['document', 'MediaSource', 'HTMLMediaElement', 'fetch']) g[k] = saved[k];
  URL.createObjectURL = saved.createObjectURL as typeof URL.createObjectURL;
  URL.revokeObjectURL = saved.revokeObjectURL as typeof URL.revokeObjectURL;
});

const host = { appendChild: () => undefined } as unknown as HTMLElement;
// The middle of each of the clip's ninety frames, as a tracking run asks for them.
const frames = Array.from({ length: 90 }, (_, k) => (k + 0.5) / 30);

describe('the preview player on a busy machine', () => {
  it.each([
    { name: 'a picture that comes with the seek', lagMs: 0 },
    { name: 'a picture 40 ms after the seek ends', lagMs: 40 },
  ])('shows every frame of the clip: $name', async ({ lagMs }) => {
    behaviour = { lagMs, failAtSeek: 0 };
    const source = new VideoSource('vexlo-media://clip', host);
    try {
      const shown: boolean[] = [];
      for (const t of frames.slice(0, 12)) shown.push(await frameShown(source, t));
      expect(shown).toEqual(Array(12).fill(true));
    } finally {
      source.close();
    }
  });

  it('answers a frame after the player gave the file up with false, not the engine\'s refusal', { timeout: 30_000 }, async () => {
    behaviour = { lagMs: 0, failAtSeek: 10 };
    const source = new VideoSource('vexlo-media://clip', host);
    try {
      const shown: boolean[] = [];
      for (const t of frames.slice(0, 12)) shown.push(await source.frameAt(t));
      expect(shown).toEqual([...Array(9).fill(true), false, false, false]);
      expect(source.failed).toBe(true);
    } finally {
      source.close();
    }
  });
});
