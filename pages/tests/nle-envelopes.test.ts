import { describe, expect, it } from 'vitest';
import { envelopeRequest, envelopeWave, levelHeight } from '../src/nle/timeline/envelopes';

const FP = 'a'.repeat(64);

describe('audio envelopes', () => {
  it.each([
    [0, 1.414e-6], // -120 dB
    [198, 0.125], // -21 dB: a sine of amplitude 1/8
    [234, 1], // -3 dB: a full-scale sine
    [255, 1], // above full scale
  ])('draws level %i at height %f', (level, height) => expect(levelHeight(level)).toBeCloseTo(height, 2));

  it('reads the base64 levels of a reply, and none from a reply that is only a job', () => {
    const wave = envelopeWave({ bucketUs: 5000, levels: btoa(String.fromCharCode(234, 255)), job: null });
    expect(wave?.bucketUs).toBe(5000);
    expect(wave?.peaks.map((p) => +p.toFixed(2))).toEqual([1, 1]);
    expect(envelopeWave({ bucketUs: 5000, levels: null, job: { jobId: 'j', phase: 'queued' } })).toBeNull();
    expect(envelopeWave({ levels: '***' })).toBeNull();
  });

  it('asks only for sounding assets with their file and fingerprint', () => {
    const video = { kind: 'video', audioChannels: 2, location: { path: '/m/a.mp4' }, fingerprint: { partialSha256: FP } };
    expect(envelopeRequest('/p.vexlo', 'asset-1', video)).toEqual({
      request: { projectPath: '/p.vexlo', assetPath: '/m/a.mp4', assetId: 'asset-1', fingerprint: FP },
    });
    expect(envelopeRequest('/p.vexlo', 'asset-1', { ...video, audioChannels: 0 })).toBeNull();
    expect(envelopeRequest('/p.vexlo', 'asset-1', { ...video, offline: true })).toBeNull();
    expect(envelopeRequest('/p.vexlo', 'bad id', video)).toBeNull();
    expect(envelopeRequest('/p.vexlo', 'asset-1', { ...video, kind: 'image' })).toBeNull();
    expect(envelopeRequest('/p.vexlo', 'asset-1', { ...video, kind: 'audio', audioChannels: null })).not.toBeNull();
  });
});
