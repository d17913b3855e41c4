// The preview's player set-up over real files: FFmpeg writes a plain MP4
// with its index in front (as proxies are) and a fragmented one (as the
// program records), mp4box reads each, and the player's type names the
// file's video track whatever else the file holds.
import { spawnSync } from 'node:child_process';
import { mkdtempSync, readFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { createFile, MP4BoxBuffer, type Movie } from 'mp4box';
import { describe, expect, it } from 'vitest';
import { frameToUs } from '../src/nle/document/document';
import { contentRangeTotal, editListOffset, playerSeconds, playerTiming, videoTypeOf } from '../src/nle/preview/video-source';

function movie(flags: string): { info: Movie; init: ArrayBuffer; covered: number; ended: boolean } {
  const dir = mkdtempSync(join(tmpdir(), 'nle-video-'));
  const file = join(dir, 'clip.mp4');
  const made = spawnSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', 'testsrc2=size=64x64:rate=30:duration=2', '-f', 'lavfi',
    '-i', 'sine=duration=2', '-c:v', 'libx264', '-pix_fmt', 'yuv420p', '-c:a', 'aac', '-shortest', '-movflags', flags, file]);
  expect(made.status, made.stderr.toString()).toBe(0);
  const bytes = readFileSync(file);
  const mp4 = createFile();
  let info: Movie | null = null;
  let init = new ArrayBuffer(0);
  let covered = 0;
  let ended = false;
  mp4.onReady = (found) => {
    info = found;
    const chosen = videoTypeOf(found, (t) => t.includes('avc1'));
    if (!chosen) return;
    mp4.setSegmentOptions(chosen.id, null, { nbSamples: 15 });
    init = mp4.initializeSegmentation().buffer;
    mp4.start();
  };
  mp4.onSegment = (_i, _u, _b, next, last) => {
    covered = next;
    ended = last;
  };
  // In the page's reading size order: two pieces.
  const half = Math.floor(bytes.length / 2);
  const piece = (from: number, to: number) => MP4BoxBuffer.fromArrayBuffer(bytes.buffer.slice(bytes.byteOffset + from, bytes.byteOffset + to), from);
  mp4.appendBuffer(piece(0, half));
  mp4.appendBuffer(piece(half, bytes.length));
  mp4.flush();
  expect(info).not.toBeNull();
  return { info: info!, init, covered, ended };
}

describe('preview player', () => {
  it.each(['+faststart', 'frag_keyframe+empty_moov+default_base_moof'])('reads %s files', (flags) => {
    const { info, init, covered, ended } = movie(flags);
    const chosen = videoTypeOf(info, (t) => t.includes('avc1'));
    expect(chosen?.type).toMatch(/^video\/mp4; codecs="avc1\.[0-9a-f]{6}"$/);
    expect(info.videoTracks.map((t) => t.id)).toContain(chosen?.id);
    expect(init.byteLength).toBeGreaterThan(0);
    // Every one of the sixty frames reaches the player, the last fragment
    // marked as the end.
    expect(covered).toBe(60);
    expect(ended).toBe(true);
  });

  it('shows the first picture of an FFmpeg H.264 file with reordered frames at zero, not two frames late', () => {
    const { info } = movie('+faststart');
    const chosen = videoTypeOf(info, (t) => t.includes('avc1'))!;
    expect(editListOffset(info.videoTracks.find((t) => t.id === chosen.id)!)).toBeCloseTo(-2 / 30, 6);
  });

  it('refuses a file whose video the player cannot decode', () => {
    expect(videoTypeOf({ videoTracks: [{ id: 1, codec: 'hvc1.1.6.L93.B0' }] } as unknown as Movie, (t) => t.includes('avc1'))).toBeNull();
    expect(videoTypeOf({ videoTracks: [] } as unknown as Movie, () => true)).toBeNull();
  });

  it.each([
    ['bytes 0-1023/4096', 4096],
    ['bytes 1048576-2097151/19394371', 19394371],
    ['bytes */4096', 4096],
    ['bytes 0-1023/*', null],
    [null, null],
  ] as const)('reads the length of %s', (header, total) => {
    expect(contentRangeTotal(header)).toBe(total);
  });
});

describe('edit lists', () => {
  it.each([
    ['no edit list', undefined, 0],
    ['an edit from the start', [{ segment_duration: 4000, media_time: 0 }], 0],
    // H.264 with reordered frames as FFmpeg writes it: pictures start two frames in.
    ['pictures starting two frames in', [{ segment_duration: 4000, media_time: 6000 }], -6000 / 90000],
    ['an empty edit of half a second first', [{ segment_duration: 500, media_time: -1 }, { segment_duration: 4000, media_time: 0 }], 0.5],
    ['both', [{ segment_duration: 500, media_time: -1 }, { segment_duration: 4000, media_time: 9000 }], 0.4],
  ])('%s', (_, edits, expected) => {
    expect(editListOffset({ edits, timescale: 90000, movie_timescale: 1000 })).toBeCloseTo(expected, 9);
  });
});

describe('the player\'s timing of an edit list', () => {
  // The player is never given a negative offset (it drops pictures whose
  // decode time falls below zero, the whole first group with them): a file
  // whose pictures start two frames in is asked that much later instead.
  it.each([
    ['no edit list', undefined, 0, 0],
    ['pictures starting two frames in', [{ segment_duration: 4000, media_time: 6000 }], 0, 6000 / 90000],
    ['an empty edit of half a second first', [{ segment_duration: 500, media_time: -1 }, { segment_duration: 4000, media_time: 0 }], 0.5, 0],
    ['both', [{ segment_duration: 500, media_time: -1 }, { segment_duration: 4000, media_time: 9000 }], 0.4, 0],
    ['a delay shorter than the pictures\' start', [{ segment_duration: 50, media_time: -1 }, { segment_duration: 4000, media_time: 9000 }], 0, 0.05],
  ])('%s', (_, edits, offset, lead) => {
    const timing = playerTiming({ edits, timescale: 90000, movie_timescale: 1000 });
    expect(timing.offset).toBeGreaterThanOrEqual(0);
    expect(timing.offset).toBeCloseTo(offset, 9);
    expect(timing.lead).toBeCloseTo(lead, 9);
  });
});

describe('the player time of a frame', () => {
  // A frame's start is floored to the microsecond; the player must still be
  // asked for a time inside that frame, or it shows the one before (End then
  // the left arrow showed 298 of 300 frames at 30 fps).
  it.each([
    [30, 1],
    [30000, 1001],
    [24, 1],
    [25, 1],
    [60, 1],
    [120, 1],
  ])('lands inside every frame at %i/%i', (numerator, denominator) => {
    const rate = { numerator, denominator };
    for (let frame = 0; frame < 20_000; frame += 1) {
      const at = playerSeconds(frameToUs(frame, rate));
      // The matchers only where the plain comparison fails: twenty thousand
      // frames of them cost seconds, and the failure reads the same.
      if (at * numerator >= frame * denominator && at * numerator < (frame + 1) * denominator) continue;
      expect(at * numerator).toBeGreaterThanOrEqual(frame * denominator);
      expect(at * numerator).toBeLessThan((frame + 1) * denominator);
    }
  });
});
