import { describe, expect, it } from 'vitest';
import { croppedDraw, type EvaluatedLayer } from '../src/nle/preview/preview';

function layer(crop: Partial<EvaluatedLayer['crop']>): EvaluatedLayer {
  return {
    clipId: 'c', trackId: 't', assetId: 'a', trackKind: 'video', sourceTimeUs: 0, opacity: 1,
    matrix: [1, 0, 0, 0, 1, 0, 0, 0, 1],
    crop: { top: null, right: null, bottom: null, left: null, ...crop },
  };
}

describe('the simplified preview of a cropped layer', () => {
  // A 1920×1080 recording drawn from a 960×540 still.
  const cases: [string, Partial<EvaluatedLayer['crop']>, { source: number[]; target: number[] }][] = [
    ['uncropped, the whole picture', {}, { source: [0, 0, 960, 540], target: [-960, -540, 1920, 1080] }],
    ['the left half taken, the right half at the centre', { left: 0.5 }, { source: [480, 0, 480, 540], target: [-480, -540, 960, 1080] }],
    [
      'a quarter off each side',
      { top: 0.25, right: 0.25, bottom: 0.25, left: 0.25 },
      { source: [240, 135, 480, 270], target: [-480, -270, 960, 540] },
    ],
    ['top and right', { top: 0.1, right: 0.2 }, { source: [0, 54, 768, 486], target: [-768, -486, 1536, 972] }],
  ];
  it.each(cases)('%s', (_, crop, want) => {
    const part = croppedDraw(layer(crop), 1920, 1080, 960, 540)!;
    const flat = (r: { x: number; y: number; w: number; h: number }) => [r.x, r.y, r.w, r.h].map((v) => Math.round(v * 1000) / 1000);
    expect(flat(part.source)).toEqual(want.source);
    expect(flat(part.target)).toEqual(want.target);
  });

  it('draws nothing when the crop leaves nothing', () => {
    expect(croppedDraw(layer({ left: 0.6, right: 0.4 }), 1920, 1080)).toBeNull();
    expect(croppedDraw(layer({ top: 1 }), 1920, 1080)).toBeNull();
  });
});
