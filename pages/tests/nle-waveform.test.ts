// Timeline waveforms: the peaks of an asset's analysis, sliced to the part of
// the sound a clip plays, one column per pixel.
import { describe, expect, it } from 'vitest';
import { columnPeaks, waveformOf, waveformPath, waveformShape } from '../src/nle/timeline/waveform';

// Ten peaks of 100 ms each (800 samples at 8 kHz): 0.0, 0.1, ... 0.9.
const wave = waveformOf({ peaks: [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9], waveformBucketSamples: 800, waveformSampleRate: 8000 })!;

describe('waveform peaks', () => {
  it('reads the bucket length from the analysis and clamps what it holds', () => {
    expect(wave.bucketUs).toBe(100_000);
    expect(waveformOf({ peaks: [2, -0.5, 'x', null], waveformBucketSamples: 1, waveformSampleRate: 8000 })!.peaks).toEqual([1, 0.5, 0, 0]);
  });

  it.each([
    ['no record', null],
    ['no peaks', { peaks: [], waveformBucketSamples: 1, waveformSampleRate: 8000 }],
    ['a zero bucket', { peaks: [1], waveformBucketSamples: 0, waveformSampleRate: 8000 }],
    ['no rate', { peaks: [1], waveformBucketSamples: 1 }],
  ])('has none for %s', (_, reply) => {
    expect(waveformOf(reply)).toBeNull();
  });

  it.each([
    ['the whole sound, one column a peak', 0, 1_000_000, 10, [0, 0.1, 0.2, 0.3, 0.4, 0.5, 0.6, 0.7, 0.8, 0.9]],
    ['the whole sound in two columns: the loudest of each half', 0, 1_000_000, 2, [0.4, 0.9]],
    ['a trimmed clip from 0.5 s to 0.7 s', 500_000, 200_000, 2, [0.5, 0.6]],
    ['columns narrower than a peak', 200_000, 100_000, 4, [0.2, 0.2, 0.2, 0.2]],
    ['time past the analysed sound', 800_000, 400_000, 4, [0.8, 0.9, 0, 0]],
  ])('gives %s', (_, start, duration, columns, expected) => {
    expect(columnPeaks(wave, start, duration, columns).map((p) => +p.toFixed(3))).toEqual(expected);
  });

  it('outlines the peaks above the middle and mirrors them below', () => {
    expect(waveformPath([0.5, 1], 100)).toBe('M0 50L0 25L1 25L1 0L2 0L2 100L1 100L1 75L0 75Z');
    expect(waveformPath([], 100)).toBe('');
  });

  it('draws a clip as wide as asked, with no more columns than pixels', () => {
    const shape = waveformShape(wave, 0, 1_000_000, 5.4);
    expect(shape.viewBox).toBe('0 0 6 100');
    expect(shape.d).toMatch(/^M0 50L0 45L1 45L1 35L2 35/);
    expect(waveformShape(wave, 0, 1_000_000, 100_000).viewBox).toBe('0 0 4096 100');
  });
});
