// What the editor's tests share: a seeded random source and the probe of a
// ten-second 1080p30 recording with stereo sound.
import type { Probe } from '../src/nle/document/document';

export function seeded(seed = 1): () => number {
  let s = seed;
  return () => {
    s = (s * 16807) % 2147483647;
    return s / 2147483647;
  };
}

export const probe = (over: Partial<Probe> = {}): Probe => ({
  path: '/media/rec one.mp4',
  byteLength: 1000,
  modifiedTimeMs: 5,
  partialSha256: 'ab',
  offline: false,
  kind: 'video',
  durationUs: 10_000_000,
  width: 1920,
  height: 1080,
  frameRate: { numerator: 30, denominator: 1 },
  codec: 'h264',
  variableFrameRate: false,
  audioChannels: 2,
  sampleRate: 48000,
  ...over,
});
