import { describe, expect, it } from 'vitest';
import { envelopeRequest, envelopeWave, levelHeight } from '../src/nle/envelopes';

const FP = 'a'.repeat(64);

describe('audio envelopes', () => {
  it.each([
    [0, 0], // -120 dB
    [120, 0], // -60 dB: the floor
    [180, 0.5], // -30 dB
    [240, 1], // 0 dB
    [255, 1], // above full scale
  ])('draws level %i at height %f', (level, height) => expect(levelHeight(level)).toBeCloseTo(height, 6));

  it('reads the base64 levels of a reply, and none from a reply that is only a job', () => {
    const wave = envelopeWave({ bucketUs: 5000, levels: btoa(String.fromCharCode(0, 180, 240)), job: null });
    expect(wave).toEqual({ bucketUs: 5000, peaks: [0, 0.5, 1] });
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
