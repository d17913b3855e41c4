// The preview handles' placement arithmetic: the arrow keys' nudges on each
// handle, the crop's limits and the fields one placement writes.
import { afterEach, beforeEach, describe, expect, it } from 'vitest';
import {
  cropSide, nudged, placementAt, placementFields, placementOf, PreviewHandles, type Placement,
} from '../src/nle/preview/preview-handles';
import { addAsset, appendAsset, blankDocument, findClip, setClipFields, type ClipRecord, type NleDocument, type Obj } from '../src/nle/document/document';
import { keyframesOf } from '../src/nle/effects/keyframes';
import { keyScale, transformEffect } from '../src/nle/effects/transform-keys';
import { FakeElement, installFakeDocument } from './nle-fake-dom';
import { probe, seeded } from './nle-fixtures';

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

// A 1920×1080 clip from 0 placed at scale 0.8, its Scale keyed 1 at 5.5 s and 1.5 at 9 s.
function keyedClip(): { doc: NleDocument; clipId: string } {
  const random = seeded(7);
  const added = addAsset(blankDocument('Test', random, new Date(0)), probe({ durationUs: 11_000_000 }), random);
  let doc = appendAsset(added.doc, added.assetId, random);
  const clipId = (doc.tracks['video-track-1'].clips[0] as Obj).id as string;
  doc = setClipFields(doc, clipId, { transform: { positionX: 0, positionY: 0, scaleX: 0.8, scaleY: 0.8, rotation: 0 } });
  doc = keyScale(keyScale(doc, clipId, 5_500_000, 1, seeded(3)), clipId, 9_000_000, 1.5);
  return { doc, clipId };
}

describe('a keyed placement', () => {
  it('is read where the picture is drawn: the key, else the effect\'s number, else the clip\'s', () => {
    const { doc, clipId } = keyedClip();
    const clip = findClip(doc, clipId)!.clip;
    expect(placementAt(clip, 9_000_000).scale).toBe(1.5);
    expect(placementAt(clip, 0).scale).toBe(1);
    const between = placementAt(clip, 7_250_000).scale;
    expect(between).toBeGreaterThan(1);
    expect(between).toBeLessThan(1.5);
    const set = { ...clip, effects: [{ ...transformEffect(clip)!, parameters: { positionX: 40, cropLeft: 0.2 } }] } as ClipRecord;
    expect(placementAt(set, 9_000_000)).toMatchObject({ positionX: 40, positionY: 0, scale: 1.5, crop: { left: 0.2, top: 0 } });
    expect(placementAt({ ...clip, effects: [] } as ClipRecord, 9_000_000)).toEqual(placementOf(clip));
  });
});

// The handles on a 960×540 preview of the 1920×1080 frame (half size), in
// the fake document with the layout the page's elements would have.
describe('the handles of a keyed clip', () => {
  let restore: () => void;
  const proto = FakeElement.prototype as unknown as Record<string, unknown>;
  const added = ['replaceChildren', 'contains', 'querySelector', 'getBoundingClientRect', 'setPointerCapture'];
  beforeEach(() => {
    restore = installFakeDocument();
    proto.replaceChildren = function (this: FakeElement, ...kids: FakeElement[]) {
      this.children = [];
      for (const k of kids) this.appendChild(k);
    };
    proto.contains = function (this: FakeElement, other: FakeElement) {
      return other === this || this.all().includes(other);
    };
    proto.querySelector = () => null;
    proto.getBoundingClientRect = () => ({ left: 0, top: 0, width: 960, height: 540 });
    proto.setPointerCapture = () => undefined;
    (globalThis as Record<string, unknown>).ResizeObserver = class { observe(): void {} };
  });
  afterEach(() => {
    restore();
    for (const name of added) delete proto[name];
    delete (globalThis as Record<string, unknown>).ResizeObserver;
  });

  function shown(playheadUs: number) {
    const { doc, clipId } = keyedClip();
    const stage = new FakeElement('div');
    const handles = new PreviewHandles(stage as unknown as HTMLElement, new FakeElement('canvas') as unknown as HTMLCanvasElement);
    const edits: NleDocument[] = [];
    const clip = findClip(doc, clipId)!.clip;
    handles.show({ doc, clip, language: 'en', playheadUs, edit: (apply) => void edits.push(apply(doc)) });
    const box = stage.children[0].children[0];
    return { handles, box, edits, clipId, doc };
  }

  it('frame the picture at the keyed scale where the playhead stands, and follow it', () => {
    const { handles, box } = shown(9_000_000);
    // 1920 wide at 1.5, drawn at half size.
    expect(box.style.width).toBe('1440px');
    expect(box.style.height).toBe('810px');
    handles.follow(5_500_000);
    expect(box.style.width).toBe('960px');
  });

  it('key the scale a corner changes at the playhead, leaving the clip\'s own', () => {
    const { box, edits, clipId, doc } = shown(9_000_000);
    const corner = box.find((e) => e.dataset.handle === 'scale')!;
    corner.fire('keydown', { key: 'ArrowUp' });
    expect(edits).toHaveLength(1);
    const clip = findClip(edits[0], clipId)!.clip;
    expect(keyframesOf(transformEffect(clip)!, 'scaleX').map((k) => [k.timeUs, k.value])).toEqual([[5_500_000, 1], [9_000_000, 1.51]]);
    expect(keyframesOf(transformEffect(clip)!, 'scaleY').map((k) => k.value)).toEqual([1, 1.51]);
    expect(clip.transform).toEqual(findClip(doc, clipId)!.clip.transform);
  });

  it('move an unkeyed position as the clip\'s own field', () => {
    const { box, edits, clipId } = shown(9_000_000);
    const move = box.find((e) => e.dataset.handle === 'move')!;
    move.fire('keydown', { key: 'ArrowRight' });
    const clip = findClip(edits[0], clipId)!.clip;
    expect(clip.transform).toMatchObject({ positionX: 1, scaleX: 0.8, scaleY: 0.8 });
    expect(keyframesOf(transformEffect(clip)!, 'scaleX').map((k) => k.value)).toEqual([1, 1.5]);
  });
});
