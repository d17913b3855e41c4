import { describe, expect, it } from 'vitest';
import { trackRequest } from '../src/nle/agent/agent-tracking';
import type { TrackingModel } from '../src/nle/tracking/tracking-panel';

const models: TrackingModel[] = [
  { id: 'hand_landmarker', kind: 'hands', name: 'Hand Landmarker (float16 v1)', byteLength: 7819105, downloaded: false },
  { id: 'selfie_multiclass_256x256', kind: 'person', name: 'Selfie Multiclass Segmenter 256 (float32 v1)', byteLength: 16371837, downloaded: false },
  { id: 'selfie_segmenter', kind: 'person', name: 'Selfie Segmenter (float16 v1)', byteLength: 249537, downloaded: true },
];

describe("the agent's tracking.track parameters", () => {
  const ok = [
    { p: { clipId: 'c' }, model: null, point: null },
    { p: { clipId: 'c', tracker: 'point', x: 10, y: 20 }, model: null, point: { x: 10, y: 20 } },
    { p: { clipId: 'c', tracker: 'person' }, model: 'selfie_segmenter', point: null },
    { p: { clipId: 'c', tracker: 'hands' }, model: 'hand_landmarker', point: null },
    { p: { clipId: 'c', modelId: 'selfie_multiclass_256x256' }, model: 'selfie_multiclass_256x256', point: null },
  ];
  for (const c of ok)
    it(`takes ${JSON.stringify(c.p)}`, () => {
      const r = trackRequest(c.p, models);
      expect(r.model?.id ?? null).toBe(c.model);
      expect(r.point).toEqual(c.point);
    });
  const refused = [
    { p: { clipId: 'c', tracker: 'hand' }, code: 'INVALID_REQUEST' },
    { p: { clipId: 'c', x: 1 }, code: 'INVALID_REQUEST' },
    { p: { clipId: 'c', x: -1, y: 0 }, code: 'INVALID_REQUEST' },
    { p: { clipId: 'c', modelId: 'nope' }, code: 'NOT_FOUND' },
    { p: { clipId: 'c', modelId: 'hand_landmarker', tracker: 'face' }, code: 'INVALID_REQUEST' },
    { p: { clipId: 'c', tracker: 'face' }, code: 'NOT_FOUND' },
  ];
  for (const c of refused)
    it(`refuses ${JSON.stringify(c.p)} with ${c.code}`, () => {
      expect(() => trackRequest(c.p, models)).toThrow(expect.objectContaining({ code: c.code }));
    });
});
