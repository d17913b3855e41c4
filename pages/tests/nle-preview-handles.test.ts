// The preview handles' placement arithmetic: the arrow keys' nudges on each
// handle, the crop's limits and the fields one placement writes.
import { describe, expect, it } from 'vitest';
import { cropSide, nudged, placementFields, placementOf, type Placement } from '../src/nle/preview/preview-handles';
import type { ClipRecord } from '../src/nle/document/document';

const still: Placement = { positionX: 0, positionY: 0, scale: 1, rotation: 0, crop: { top: 0, right: 0, bottom: 0, left: 0 } };

describe('arrow keys on the handles', () => {
  it.each<[string, Parameters<typeof nudged>[1], string, boolean, Partial<Placement>]>([
    ['move right', 'move', 'ArrowRight', false, { positionX: 1 }],
    ['move up by ten', 'move', 'ArrowUp', true, { positionY: -10 }],
    ['grow', 'scale', 'ArrowUp', false, { scale: 1.01 }],
    ['shrink by a tenth', 'scale', 'ArrowLeft', true, { scale: 0.9 }],
    ['turn clockwise', 'rotate', 'ArrowRight', false, { rotation: 1 }],
    ['turn back by fifteen', 'rotate', 'ArrowDown', true, { rotation: -15 }],
    ['crop the left side inwards', 'left', 'ArrowRight', false, { crop: { ...still.crop, left: 0.01 } }],
    ['crop the top by a tenth', 'top', 'ArrowDown', true, { crop: { ...still.crop, top: 0.1 } }],
    ['no crop below nothing', 'right', 'ArrowRight', false, { crop: { ...still.crop } }],
    ['a side ignores the other axis', 'bottom', 'ArrowLeft', false, {}],
  ])('%s', (_name, handle, key, big, want) => expect(nudged(still, handle, key, big)).toEqual({ ...still, ...want }));

  it('leave other keys alone', () => expect(nudged(still, 'move', 'Enter', false)).toBeNull());
});

describe('the crop', () => {
  it('stops a side at 0.95 and a pair short of 0.99', () => {
    expect(cropSide(still, 'left', 2).crop.left).toBe(0.95);
    expect(cropSide(cropSide(still, 'left', 0.6), 'right', 0.6).crop).toMatchObject({ left: 0.6, right: 0.389 });
  });
});

describe('a placement', () => {
  it('reads the clip and writes a uniform scale', () => {
    const clip = { transform: { positionX: 12, positionY: -4, scaleX: 0.5, scaleY: 0.5, rotation: 30 }, crop: { top: 0.1, right: 0, bottom: 0, left: 0.2 } } as unknown as ClipRecord;
    const p = placementOf(clip);
    expect(p).toEqual({ positionX: 12, positionY: -4, scale: 0.5, rotation: 30, crop: { top: 0.1, right: 0, bottom: 0, left: 0.2 } });
    expect(placementFields({ ...p, positionX: 12.3456 })).toEqual({
      transform: { positionX: 12.35, positionY: -4, scaleX: 0.5, scaleY: 0.5, rotation: 30 },
      crop: { top: 0.1, right: 0, bottom: 0, left: 0.2 },
    });
  });
});
