import { execFileSync } from 'node:child_process';
import { fakeInvoke } from './fake-invoke';
import { mkdtempSync, readFileSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';
import { describe, expect, it } from 'vitest';
import { jpegMp4 } from '../src/nle/tracking/matte-mp4';
import { uploadMatte } from '../src/nle/tracking/matte-upload';

// JPEG pictures of a grey level each, made by FFmpeg.
function pictures(count: number, width: number, height: number): Uint8Array[] {
  const dir = mkdtempSync(join(tmpdir(), 'matte-'));
  return Array.from({ length: count }, (_, k) => {
    const file = join(dir, `${k}.jpg`);
    const grey = (k * 40) % 256;
    execFileSync('ffmpeg', ['-v', 'error', '-y', '-f', 'lavfi', '-i', `color=c=0x${grey.toString(16).padStart(2, '0').repeat(3)}:s=${width}x${height}`,
      '-frames:v', '1', '-pix_fmt', 'yuvj420p', file]);
    return new Uint8Array(readFileSync(file));
  });
}

describe('person matte movie', () => {
  // Eight FFmpeg runs: on a busy machine they take longer than the default five seconds.
  it('is read by FFmpeg as a video of its pictures, size and rate', () => {
    const file = join(mkdtempSync(join(tmpdir(), 'matte-')), 'matte.mp4');
    writeFileSync(file, jpegMp4(pictures(6, 64, 36), 64, 36, { numerator: 30, denominator: 1 }));
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-count_frames', '-show_streams', '-of', 'json', file]).toString());
    expect(probe.streams).toHaveLength(1);
    expect(probe.streams[0]).toMatchObject({ codec_type: 'video', codec_name: 'mjpeg', width: 64, height: 36, r_frame_rate: '30/1', nb_read_frames: '6' });
    // Every picture decodes: the sixth is the grey it was made with.
    const last = execFileSync('ffmpeg', ['-v', 'error', '-i', file, '-vf', 'select=eq(n\\,5)', '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-']);
    expect(Math.abs(last[0] - 200)).toBeLessThan(8);
  }, 60_000);

  // A clip trimmed to start 1.5 s into its recording: the export reads the
  // matte at the recording's time, so its first picture must be there.
  it("holds a blank lead so a trimmed clip's pictures stand at their times in the asset", () => {
    const file = join(mkdtempSync(join(tmpdir(), 'matte-')), 'lead.mp4');
    const [blank, ...grey] = pictures(4, 64, 36);
    writeFileSync(file, jpegMp4(grey, 64, 36, { numerator: 30, denominator: 1 }, { picture: blank, us: 1_500_000 }));
    const probe = JSON.parse(execFileSync('ffprobe', ['-v', 'error', '-show_streams', '-show_frames', '-of', 'json', file]).toString());
    expect(Number(probe.streams[0].duration)).toBeCloseTo(1.5 + 3 / 30, 3);
    expect(probe.frames.map((f: { pts_time: string }) => Number(f.pts_time))).toEqual([0, 1.5, 1.5 + 1 / 30, 1.5 + 2 / 30].map((t) => expect.closeTo(t, 4)));
    // Read as the export reads a trimmed clip's matte: seeking to its source start.
    const at = (...seek: string[]) =>
      execFileSync('ffmpeg', ['-v', 'error', ...seek, '-i', file, '-frames:v', '1', '-f', 'rawvideo', '-pix_fmt', 'gray', '-'])[0];
    expect(at()).toBeLessThan(8);
    expect(Math.abs(at('-ss', '1.5') - 40)).toBeLessThan(8);
  }, 60_000);
});

describe('person matte upload', () => {
  const bytes = new Uint8Array(10).map((_, i) => i);
  const run = async (failWrite: boolean) => {
    const calls: string[] = [];
    const invoke = async (command: string, args: Record<string, unknown>) => {
      calls.push(`${command} ${JSON.stringify(args)}`);
      if (command === 'nle_tracking_matte_begin') return 7;
      if (command === 'nle_tracking_matte_finish') return { probe: { path: '/p/media/owned/m.mp4' }, resourceUrl: 'u' };
      return null;
    };
    const raw = async (command: string, body: Uint8Array, headers: Record<string, string>) => {
      calls.push(`${command} ${headers['x-vexlo-matte-session']} ${headers['x-vexlo-matte-position']} ${body.length}`);
      if (failWrite && headers['x-vexlo-matte-position'] === '4') throw 'Write person matte: No space left on device';
      return null;
    };
    const result = await uploadMatte(fakeInvoke(invoke), raw, 'asset-1', bytes, 4).catch((e) => e);
    return { calls, result };
  };
  it('writes each chunk at its place and finishes', async () => {
    const { calls, result } = await run(false);
    expect(calls).toEqual([
      'nle_tracking_matte_begin {"assetId":"asset-1"}',
      'nle_tracking_matte_write 7 0 4',
      'nle_tracking_matte_write 7 4 4',
      'nle_tracking_matte_write 7 8 2',
      'nle_tracking_matte_finish {"session":7}',
    ]);
    expect(result).toEqual({ probe: { path: '/p/media/owned/m.mp4' }, resourceUrl: 'u' });
  });
  it('aborts the session when a chunk is refused, and tells the refusal', async () => {
    const { calls, result } = await run(true);
    expect(calls.slice(-2)).toEqual(['nle_tracking_matte_write 7 4 4', 'nle_tracking_matte_abort {"session":7}']);
    expect(result).toBe('Write person matte: No space left on device');
  });
});
