// Groups of pictures cut from a real FFmpeg file by its sample table: each
// fragment, behind the file's own initialisation segment, decodes on its
// own into exactly the pictures the whole file shows at those times.
import { execFile } from 'node:child_process';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { promisify } from 'node:util';
import { createFile, MP4BoxBuffer } from 'mp4box';
import { describe, expect, it } from 'vitest';
import { buildFragment, SampleIndex } from '../src/nle/preview/fragments';

const run = promisify(execFile);
const dir = mkdtempSync(join(tmpdir(), 'nle-fragments-'));

// A 4 s 30 fps file with a group of pictures every `gop` frames, reordered
// frames, and audio interleaved when asked.
async function clip(name: string, gop: number, audio: boolean): Promise<{ file: string; bytes: Buffer }> {
  const file = join(dir, name);
  const args = ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=64x64:rate=30:duration=4'];
  if (audio) args.push('-f', 'lavfi', '-i', 'sine=duration=4', '-c:a', 'aac', '-shortest');
  args.push('-c:v', 'libx264', '-g', String(gop), '-bf', '2', '-pix_fmt', 'yuv420p', '-video_track_timescale', '90000', '-movflags', '+faststart', file);
  await run('ffmpeg', args);
  return { file, bytes: readFileSync(file) };
}

function indexOf(bytes: Buffer): { index: SampleIndex; init: Uint8Array; trackId: number } {
  const mp4 = createFile();
  let out: { index: SampleIndex; init: Uint8Array; trackId: number } | null = null;
  mp4.onReady = (info) => {
    const track = info.videoTracks[0];
    const samples = mp4.getTrackSamplesInfo(track.id).map((s) => ({
      offset: s.offset,
      size: s.size,
      dts: s.dts,
      cts: s.cts,
      duration: s.duration,
      isSync: s.is_sync,
    }));
    mp4.setSegmentOptions(track.id, null, { nbSamples: 15 });
    out = { index: new SampleIndex(samples, track.timescale), init: new Uint8Array(mp4.initializeSegmentation().buffer), trackId: track.id };
  };
  // Only the head: the index is in front.
  mp4.appendBuffer(MP4BoxBuffer.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset, bytes.byteOffset + 65536), 0));
  expect(out).not.toBeNull();
  return out!;
}

// Presentation times (in frames) and pictures' md5 of each decoded frame,
// in the order shown.
async function frames(file: string): Promise<{ pts: number[]; md5: string[] }> {
  const { stdout } = await run('ffmpeg', ['-v', 'error', '-copyts', '-i', file, '-map', '0:v:0', '-fps_mode', 'passthrough', '-f', 'framemd5', '-']);
  // stream, dts, pts, duration, size, hash
  const rows = stdout.split('\n').filter((l) => l && !l.startsWith('#')).map((l) => l.split(',').map((f) => f.trim()));
  return { pts: rows.map((r) => Number(r[2])), md5: rows.map((r) => r[5]) };
}

let findClip: ReturnType<typeof indexOf> | null = null;
async function found(): Promise<ReturnType<typeof indexOf>> {
  findClip ??= indexOf((await clip('clip-find.mp4', 60, false)).bytes);
  return findClip;
}

describe('sample index', () => {
  it.each([
    ['a group every 60 frames', 60, false],
    ['a group every 7 frames', 7, false],
    ['audio between the pictures', 30, true],
  ])('cuts groups that decode alone into the file\'s own pictures: %s', async (_, gop, audio) => {
    const { file, bytes } = await clip(`clip-${gop}-${audio}.mp4`, gop, audio);
    const { index, init, trackId } = indexOf(bytes);
    expect(index.samples.length).toBe(120);
    expect(index.groups.length).toBe(Math.ceil(120 / gop));
    const whole = await frames(file);
    for (const g of [0, 1, index.groups.length - 1]) {
      const [from, to] = index.bytes(g);
      const [a, b] = index.range(g);
      const fragment = buildFragment(trackId, g + 1, index, a, b, new Uint8Array(bytes.buffer, bytes.byteOffset + from, to - from), from);
      const cut = join(dir, `cut-${gop}-${audio}-${g}.mp4`);
      writeFileSync(cut, Buffer.concat([init, fragment]));
      const part = await frames(cut);
      // Each picture of the group, in order, identical to the whole file's
      // picture at the same place.
      expect(part.md5.length).toBe(b - a);
      expect(part.md5).toEqual(whole.md5.slice(a, b));
      // At the times the whole file gives them.
      expect(part.pts).toEqual(whole.pts.slice(a, b));
    }
  }, 60_000);

  it.each([
    // [seconds, frame shown]: cts of frame n is (n + 2) × 3000 with two frames of reorder delay.
    [0, 0],
    [2 / 30 - 1e-9, 0],
    [2 / 30, 0],
    [3 / 30, 1],
    [61.5 / 30, 59],
    [62 / 30, 60],
    [1000, 119],
  ])('finds the sample shown at %f s and its group', async (seconds, frame) => {
    const { index } = await found();
    const i = index.sampleAt(seconds);
    // The frame number in presentation order of sample i.
    const order = index.samples.map((_, k) => k).sort((x, y) => index.samples[x].cts - index.samples[y].cts);
    expect(order.indexOf(i)).toBe(frame);
    expect(index.groupsFor(i)).toEqual([frame < 60 ? 0 : 1]);
  }, 30_000);
});
